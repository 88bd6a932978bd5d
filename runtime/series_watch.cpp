// The watches of series_watch.h: each edit that moves units shifts, cuts or splits the runs of the loops
// watching that series.
#include "runtime/series_watch.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "runtime/memory.h"

namespace zol {

SeriesWatch* g_series_watches = nullptr;

SeriesWatch::SeriesWatch(uint32_t node, uint32_t position, uint32_t length)
    : node(node), position(position), length(length), outer(g_series_watches) {
    g_series_watches = this;
}

void SeriesWatch::leave() {
    if (!watching) return;
    watching = false;
    // Watches end innermost first (each lives in its loop's frame), so this one is first in the list.
    for (SeriesWatch** at = &g_series_watches; *at; at = &(*at)->outer) {
        if (*at == this) {
            *at = outer;
            return;
        }
    }
}

SeriesWatch::~SeriesWatch() { leave(); }

namespace {

// The first run that ends after index: the runs are in ascending order and apart, so none before it is touched
// by an edit at index.
std::vector<UnitRun>::iterator first_touched(std::vector<UnitRun>& runs, uint32_t index) {
    return std::upper_bound(runs.begin(), runs.end(), index,
                            [](uint32_t at, const UnitRun& r) { return at < r.index + r.count; });
}

void runs_gap(std::vector<UnitRun>& runs, uint32_t index, uint32_t count) {
    auto r = first_touched(runs, index);
    if (r == runs.end()) return;
    if (r->index < index) {
        // The gap opens inside the run: its values on each side stay its own, the new ones do not join it.
        UnitRun after{index + count, r->index + r->count - index};
        r->count = index - r->index;
        r = runs.insert(r + 1, after) + 1;
    }
    for (; r != runs.end(); ++r) r->index += count;
}

// Position p (between units) once the count units from index went.
uint32_t after_drop(uint32_t p, uint32_t index, uint32_t count) {
    return p <= index ? p : p < index + count ? index : p - count;
}

void runs_drop(std::vector<UnitRun>& runs, uint32_t index, uint32_t count) {
    auto r = first_touched(runs, index);
    auto out = r;
    for (; r != runs.end(); ++r) {
        uint32_t from = after_drop(r->index, index, count), to = after_drop(r->index + r->count, index, count);
        if (to > from) *out++ = {from, to - from};
    }
    runs.erase(out, runs.end());
}

// The parts of the runs inside [from, to) reversed in place (reversed), or taken out into taken (a sort or
// shuffle).
void runs_permute(std::vector<UnitRun>& runs, uint32_t from, uint32_t to, bool reversed, std::vector<UnitRun>* taken) {
    std::vector<UnitRun> kept, inside;
    for (const UnitRun& r : runs) {
        uint32_t a = r.index, b = r.index + r.count;
        if (b <= from || a >= to) {
            kept.push_back(r);
            continue;
        }
        if (a < from) kept.push_back({a, from - a});
        if (b > to) kept.push_back({to, b - to});
        uint32_t ia = std::max(a, from), ib = std::min(b, to);
        if (reversed) {
            inside.push_back({from + to - ib, ib - ia});
        } else {
            taken->push_back({ia, ib - ia});
        }
    }
    kept.insert(kept.end(), inside.begin(), inside.end());
    std::sort(kept.begin(), kept.end(), [](const UnitRun& x, const UnitRun& y) { return x.index < y.index; });
    runs.clear();
    for (const UnitRun& r : kept) {
        if (!runs.empty() && runs.back().index + runs.back().count == r.index) {
            runs.back().count += r.count;
        } else {
            runs.push_back(r);
        }
    }
}

// The value of the unit at index, as series_watch_settle compares them.
void key_of(const Series* s, uint32_t index, uint64_t key[2]) {
    uint32_t unit = s->unit();
    key[0] = key[1] = 0;
    std::memcpy(key, const_cast<Series*>(s)->head_ptr() + uint64_t(index) * unit, unit);
}

struct KeyHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
        return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
};

}  // namespace

void runs_add(std::vector<UnitRun>& runs, UnitRun run) {
    if (run.count == 0) return;
    if (runs.empty() || runs.back().index + runs.back().count < run.index) {
        runs.push_back(run);  // the common case: the loop moves on from the runs before
        return;
    }
    // Runs it meets or touches become one with it.
    auto first = std::lower_bound(runs.begin(), runs.end(), run.index,
                                  [](const UnitRun& r, uint32_t at) { return r.index + r.count < at; });
    auto last = first;
    uint32_t from = run.index, to = run.index + run.count;
    while (last != runs.end() && last->index <= to) {
        from = std::min(from, last->index);
        to = std::max(to, last->index + last->count);
        ++last;
    }
    if (first == last) {
        runs.insert(first, {from, to - from});
        return;
    }
    *first = {from, to - from};
    runs.erase(first + 1, last);
}

void series_watch_settle(SeriesWatch* w) {
    if (w->moved.empty()) return;
    Series* s = node_series(w->node);
    uint32_t to = std::min(w->moved_to, s->used());
    // The places of each value in the run reordered; a value found takes one of them, so equal values found
    // again land one to a place.
    std::unordered_map<std::pair<uint64_t, uint64_t>, std::vector<uint32_t>, KeyHash> places;
    for (uint32_t p = to; p-- > w->moved_from;) {
        uint64_t key[2];
        key_of(s, p, key);
        places[{key[0], key[1]}].push_back(p);
    }
    for (const SeriesWatch::Moved& m : w->moved) {
        auto found = places.find({m.key[0], m.key[1]});
        if (found == places.end() || found->second.empty()) continue;
        runs_add(m.current ? w->current : w->pending, {found->second.back(), 1});
        found->second.pop_back();
    }
    w->moved.clear();
}

void series_watch_gap(uint32_t node, uint32_t index, uint32_t count) {
    for (SeriesWatch* w = g_series_watches; w; w = w->outer) {
        if (w->node != node || !node || count == 0) continue;
        series_watch_settle(w);
        runs_gap(w->pending, index, count);
        runs_gap(w->current, index, count);
        // Values put at the place the loop reads next are read; those before it are not.
        if (index < w->position) w->position += count;
        w->length += count;
    }
}

namespace {

bool runs_hold(std::vector<UnitRun>& runs, uint32_t index) {
    auto r = first_touched(runs, index);
    return r != runs.end() && r->index <= index;
}

// Takes one unit out of the runs that hold it, moving no other.
void runs_cut(std::vector<UnitRun>& runs, uint32_t index) {
    auto r = first_touched(runs, index);
    if (r == runs.end() || r->index > index) return;
    UnitRun before{r->index, index - r->index}, after{index + 1, r->index + r->count - index - 1};
    r = runs.erase(r);
    if (after.count) r = runs.insert(r, after);
    if (before.count) runs.insert(r, before);
}

}  // namespace

void series_watch_exchange(uint32_t node, uint32_t i, uint32_t j) {
    if (i == j || !node) return;
    for (SeriesWatch* w = g_series_watches; w; w = w->outer) {
        if (w->node != node) continue;
        series_watch_settle(w);
        for (std::vector<UnitRun>* runs : {&w->pending, &w->current}) {
            bool has_i = runs_hold(*runs, i), has_j = runs_hold(*runs, j);
            if (has_i == has_j) continue;
            runs_cut(*runs, has_i ? i : j);
            runs_add(*runs, {has_i ? j : i, 1});
        }
    }
}

DroppedUnits::DroppedUnits(uint32_t node, uint32_t head) : node_(node), next_(head), active_(false) {
    for (SeriesWatch* w = g_series_watches; w; w = w->outer) {
        if (w->node != node || !node) continue;
        // A sort told before is followed by value: settled while the units still stand where it put them.
        series_watch_settle(w);
        active_ = true;
    }
}

void DroppedUnits::finish(uint32_t end) {
    if (!active_) return;
    if (end > next_) runs_.push_back({next_, end - next_});
    for (size_t i = runs_.size(); i-- > 0;) series_watch_drop(node_, runs_[i].index, runs_[i].count);
    runs_.clear();
    active_ = false;
}

void series_watch_drop(uint32_t node, uint32_t index, uint32_t count) {
    for (SeriesWatch* w = g_series_watches; w; w = w->outer) {
        if (w->node != node || !node || count == 0) continue;
        series_watch_settle(w);
        runs_drop(w->pending, index, count);
        runs_drop(w->current, index, count);
        w->position = after_drop(w->position, index, count);
        w->length -= std::min(count, w->length);
    }
}

void series_watch_permute(uint32_t node, uint32_t from, uint32_t to, bool reversed) {
    for (SeriesWatch* w = g_series_watches; w; w = w->outer) {
        if (w->node != node || !node || from >= to) continue;
        // A shuffle tells of each of its steps over the same run: what it took out is still in there.
        bool again = !reversed && !w->moved.empty() && from >= w->moved_from && to <= w->moved_to;
        if (!again) series_watch_settle(w);
        std::vector<UnitRun> taken[2];
        runs_permute(w->pending, from, to, reversed, &taken[0]);
        runs_permute(w->current, from, to, reversed, &taken[1]);
        if (reversed || (taken[0].empty() && taken[1].empty())) continue;
        if (!again) {
            w->moved_from = from;
            w->moved_to = to;
        }
        Series* s = node_series(node);
        for (int list = 0; list < 2; list++) {
            for (const UnitRun& r : taken[list]) {
                for (uint32_t p = r.index; p < r.index + r.count; p++) {
                    SeriesWatch::Moved m{{0, 0}, list == 1};
                    key_of(s, p, m.key);
                    w->moved.push_back(m);
                }
            }
        }
    }
}

void series_watch_move(uint32_t node, uint32_t from, uint32_t count, uint32_t to) {
    for (SeriesWatch* w = g_series_watches; w; w = w->outer) {
        if (w->node != node || !node || count == 0 || from == to) continue;
        series_watch_settle(w);
        // Unit u's place once the move is done: a moved unit keeps its place in the moved run; any other is
        // where it was without the run, past the run's new place when at or past it.
        auto place = [&](uint32_t u) {
            if (u >= from && u < from + count) return to + (u - from);
            uint32_t without = u < from ? u : u - count;
            return without < to ? without : without + count;
        };
        for (std::vector<UnitRun>* runs : {&w->pending, &w->current}) {
            // Each run cut where the places it covers stop following one another (at the moved run's ends, and
            // where the run's new place falls), each piece put where its first unit goes.
            std::vector<UnitRun> pieces;
            for (const UnitRun& r : *runs) {
                uint32_t a = r.index, b = r.index + r.count;
                std::vector<uint32_t> cuts{a};
                for (uint32_t c : {from, from + count, to < from ? to : to + count}) {
                    if (c > a && c < b) cuts.push_back(c);
                }
                std::sort(cuts.begin(), cuts.end());
                cuts.push_back(b);
                for (size_t i = 0; i + 1 < cuts.size(); i++) {
                    if (cuts[i + 1] > cuts[i]) pieces.push_back({place(cuts[i]), cuts[i + 1] - cuts[i]});
                }
            }
            std::sort(pieces.begin(), pieces.end(), [](const UnitRun& x, const UnitRun& y) { return x.index < y.index; });
            runs->clear();
            for (const UnitRun& r : pieces) runs_add(*runs, r);
        }
        // The place the loop reads next moves as it does for the run going and then coming at its new place.
        uint32_t p = after_drop(w->position, from, count);
        w->position = to < p ? p + count : p;
    }
}

}  // namespace zol
