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

// Units i and j of a series change places (a swap): the runs holding one and not the other follow it.
void series_watch_exchange(uint32_t node, uint32_t i, uint32_t j);

// The units an edit that compacts a series in place (a trim) takes out, told to the watches once it is done, as
// removes of their runs (the last first, so that each names its units where they stood). Made before the
// edit, while the units stand where the watches last saw them; the edit names each unit it keeps, in order
// (keep), and the end of what it read (finish): the units between are those it took out. Nothing is kept
// while no loop watches.
class DroppedUnits {
public:
    DroppedUnits(uint32_t node, uint32_t head);
    void keep(uint32_t index) {
        if (!active_) return;
        if (index > next_) runs_.push_back({next_, index - next_});
        next_ = index + 1;
    }
    // Tells the watches of the units from the last kept to end, and of every run before.
    void finish(uint32_t end);

private:
    uint32_t node_, next_;
    bool active_;
    std::vector<UnitRun> runs_;
};

}  // namespace zol
