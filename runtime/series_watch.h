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
// A loop's place in a series whose body may edit it (remove-each): the runs of units it has still to remove
// (pending), those of the values its body is deciding on (current), and the unit it reads next. Every edit
// that moves units shifts, cuts or splits them, so that they go on naming the same values wherever the body
// put them. A sort or shuffle leaves no way to follow them: the runs in its range are given up, which keeps
// values rather than removing others. Watches nest (a loop in the body over the same series); the innermost
// is first.
struct SeriesWatch {
    uint32_t node;
    uint32_t position;
    uint32_t length;  // the series' length as the edits told it
    std::vector<UnitRun> pending, current;
    SeriesWatch* outer;

    SeriesWatch(uint32_t node, uint32_t position, uint32_t length);
    ~SeriesWatch();
    SeriesWatch(const SeriesWatch&) = delete;
    SeriesWatch& operator=(const SeriesWatch&) = delete;
    // Stops following edits (before the loop makes its own).
    void leave();
    bool watching = true;
};

}  // namespace zol
