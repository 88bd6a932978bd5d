// Loops that keep their place in a series while their body edits it: the runs of units they follow, and the
// hooks through which every edit that moves units (memory.h's doors, the text editors' own moves) tells them.
#pragma once
#include <cstdint>
#include <vector>

namespace zol {

// A run of units: its unit index and count.
struct UnitRun {
    uint32_t index;
    uint32_t count;
};
// Adds a run to runs in ascending order and apart, joining the runs it overlaps or touches.
void runs_add(std::vector<UnitRun>& runs, UnitRun run);
struct SeriesWatch;
// Puts the units a sort or shuffle reordered back into the watch's runs, each where a unit of its value now
// stands in the run reordered (equal values are alike to the loop); one no longer found there is given up.
// Every edit the watch is told of settles first; so does the loop before it reads its runs.
void series_watch_settle(SeriesWatch* watch);
// The count units from from about to move, in the same series, to start at to (their place once moved), those
// between the two places shifting over to make room: each watch of the series follows every unit to its new
// place, as it would follow them through the sort the move is.
void series_watch_move(uint32_t node, uint32_t from, uint32_t count, uint32_t to);
// A loop's place in a series whose body may edit it (remove-each): the runs of units it has still to remove
// (pending), those of the values its body is deciding on (current), and the unit it reads next. Every edit
// that moves units shifts, cuts or splits them, so that they go on naming the same values wherever the body
// put them; a sort or shuffle is followed by value (series_watch_settle). Watches nest (a loop in the body
// over the same series); the innermost is first.
struct SeriesWatch {
    uint32_t node;
    uint32_t position;
    uint32_t length;  // the series' length as the edits told it
    std::vector<UnitRun> pending, current;
    SeriesWatch* outer;
    // The units of the runs a sort or shuffle is about to reorder, by value (a cell's bits, a unit's number,
    // which widening a text keeps), with the list each came from: found again in the run it reordered once it
    // is done (series_watch_settle).
    struct Moved {
        uint64_t key[2];
        bool current;
    };
    std::vector<Moved> moved;
    uint32_t moved_from = 0, moved_to = 0;

    SeriesWatch(uint32_t node, uint32_t position, uint32_t length);
    ~SeriesWatch();
    SeriesWatch(const SeriesWatch&) = delete;
    SeriesWatch& operator=(const SeriesWatch&) = delete;
    // Stops following edits (before the loop makes its own).
    void leave();
    bool watching = true;
};

}  // namespace zol
