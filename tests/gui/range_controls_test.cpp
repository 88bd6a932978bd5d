// The trackbar and the progress bar on their own: their ranges and positions by message, and the trackbar
// moved by keys, the wheel, a drag of its thumb and presses on its track, with what its parent hears.
#include <string>
#include <vector>

#include "tests/gui/control_test.h"

namespace zol::window::test_controls {
namespace {

class TrackbarTest : public ControlTest {
protected:
    Hwnd bar(bool vertical = false) {
        return make("msctls_trackbar32", vertical ? TBS_VERT | TBS_DOWNISLEFT : 0, 10, 10, vertical ? 30 : 200,
                    vertical ? 200 : 30);
    }
    static int32_t pos(Hwnd h) { return int32_t(send_message(h, TBM_GETPOS, 0, 0)); }
};

TEST_F(TrackbarTest, RangesAndPositionsByMessage) {
    Hwnd h = bar();
    struct Row {
        const char* what;
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
        intptr_t answer;
    };
    const Row rows[] = {
        {"a range of 0 to 100 at first", TBM_GETRANGEMAX, 0, 0, 100},
        {"at its minimum", TBM_GETPOS, 0, 0, 0},
        {"a page of a fifth", TBM_GETPAGESIZE, 0, 0, 20},
        {"a line of one", TBM_GETLINESIZE, 0, 0, 1},
        {"set the range", TBM_SETRANGE, 1, make_lparam(-50, 250), 0},
        {"its minimum", TBM_GETRANGEMIN, 0, 0, -50},
        {"its maximum", TBM_GETRANGEMAX, 0, 0, 250},
        {"the position", TBM_SETPOS, 1, 120, 0},
        {"read back", TBM_GETPOS, 0, 0, 120},
        {"past the end", TBM_SETPOS, 1, 900, 0},
        {"held at the maximum", TBM_GETPOS, 0, 0, 250},
        {"a smaller maximum", TBM_SETRANGEMAX, 1, 100, 0},
        {"moves the position in", TBM_GETPOS, 0, 0, 100},
        {"a larger minimum", TBM_SETRANGEMIN, 1, 150, 0},
        {"and the maximum with it", TBM_GETRANGEMAX, 0, 0, 150},
        {"position with it", TBM_GETPOS, 0, 0, 150},
        {"page size answers the old one", TBM_SETPAGESIZE, 0, 10, 20},
        {"line size answers the old one", TBM_SETLINESIZE, 0, 5, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(send_message(h, r.message, r.wparam, r.lparam), r.answer) << r.what;
    EXPECT_EQ(heard(), std::vector<std::string>{}) << "a move by message is not told";
}

TEST_F(TrackbarTest, KeysAndTheWheelMoveTheThumbTheirWay) {
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        Hwnd h = bar(vertical);
        send_message(h, TBM_SETPOS, 1, 50);
        set_focus(h);
        drain();
        heard();
        // On a vertical bar the minimum is at the top: up is towards it.
        const char* way = vertical ? "vscroll " : "hscroll ";
        auto told = [&](uint32_t code) {
            return std::vector<std::string>{way + std::to_string(code), way + std::to_string(TB_ENDTRACK)};
        };
        int32_t up = vertical ? -1 : 1;
        struct Step {
            const char* key;
            int32_t to;
            uint32_t code;
        };
        const Step steps[] = {
            {"up", 50 + up, up > 0 ? TB_LINEDOWN : TB_LINEUP},
            {"down", 50, up > 0 ? TB_LINEUP : TB_LINEDOWN},
            {"right", 50 + up, up > 0 ? TB_LINEDOWN : TB_LINEUP},
            {"left", 50, up > 0 ? TB_LINEUP : TB_LINEDOWN},
            {"page-up", 50 + 20 * up, up > 0 ? TB_PAGEDOWN : TB_PAGEUP},
            {"page-down", 50, up > 0 ? TB_PAGEUP : TB_PAGEDOWN},
            {"end", 100, TB_BOTTOM},
            {"home", 0, TB_TOP},
        };
        for (const Step& s : steps) {
            keys({s.key});
            EXPECT_EQ(pos(h), s.to) << s.key;
            EXPECT_EQ(heard(), told(s.code)) << s.key;
        }
        keys({"home"});
        EXPECT_EQ(heard(), std::vector<std::string>{}) << "no move, nothing told";
        // The wheel away from the user is up.
        send_message(h, TBM_SETPOS, 1, 50);
        InputScript s;
        Point p = screen(h, 5, 5);
        s.move(p.x, p.y);
        s.wheel(2);
        play(s);
        EXPECT_EQ(pos(h), 50 + 2 * up);
        destroy_window(h);
        heard();
    }
}

TEST_F(TrackbarTest, TheThumbIsDraggedAndTheTrackPagesWhileHeld) {
    Hwnd h = bar();
    drain();
    // The thumb's centre runs from 10 to 190 (its radius and the focus ring's room in from each end).
    Rect client;
    get_client_rect(h, &client);
    InputScript drag;
    Point from = screen(h, 10, 15), to = screen(h, 100, 15), beyond = screen(h, 400, 15);
    drag.move(from.x, from.y);
    drag.down();
    drag.advance(20);
    drag.move(to.x, to.y);
    drag.advance(20);
    drag.move(beyond.x, beyond.y);
    drag.advance(20);
    drag.up();
    play(drag);
    EXPECT_EQ(pos(h), 100);
    EXPECT_EQ(get_focus(), h);
    EXPECT_EQ(heard(), (std::vector<std::string>{"hscroll 5 50", "hscroll 5 100", "hscroll 4 100", "hscroll 8"}));
    // A press on the track left of the thumb pages down, and again while held, until the thumb reaches it.
    send_message(h, TBM_SETPOS, 1, 90);
    InputScript hold;
    Point left = screen(h, 30, 15);
    hold.move(left.x, left.y);
    hold.down();
    hold.advance(1000);
    hold.up();
    play(hold);
    std::vector<std::string> told = heard();
    ASSERT_GE(told.size(), 3u);
    EXPECT_EQ(told.front(), "hscroll 2");
    EXPECT_EQ(told.back(), "hscroll 8");
    EXPECT_EQ(pos(h), 10) << "paged until under the pointer (at 10), no further";
}

class ProgressTest : public ControlTest {};

TEST_F(ProgressTest, RangesPositionsAndSteps) {
    Hwnd h = make("msctls_progress32", 0, 10, 10, 200, 20);
    struct Row {
        const char* what;
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
        intptr_t answer;
    };
    const Row rows[] = {
        {"0 to 100 at first", PBM_GETRANGE, 0, 0, 100},
        {"its minimum", PBM_GETRANGE, 1, 0, 0},
        {"set the position: the old one", PBM_SETPOS, 40, 0, 0},
        {"read back", PBM_GETPOS, 0, 0, 40},
        {"past the end: kept in", PBM_SETPOS, 300, 0, 40},
        {"at the maximum", PBM_GETPOS, 0, 0, 100},
        {"a range: the old one packed", PBM_SETRANGE, 0, make_lparam(10, 50), make_lparam(0, 100)},
        {"position within it", PBM_GETPOS, 0, 0, 50},
        {"a wide range", PBM_SETRANGE32, uintptr_t(-1000), 100000, make_lparam(10, 50)},
        {"its maximum", PBM_GETRANGE, 0, 0, 100000},
        {"its minimum", PBM_GETRANGE, 1, 0, -1000},
        {"moved by", PBM_DELTAPOS, 500, 0, 50},
        {"to", PBM_GETPOS, 0, 0, 550},
        {"a step: the old one", PBM_SETSTEP, 99450, 0, 10},
        {"a step", PBM_STEPIT, 0, 0, 550},
        {"at the end", PBM_GETPOS, 0, 0, 100000},
        {"past the end it starts again", PBM_STEPIT, 0, 0, 100000},
        {"from the beginning", PBM_GETPOS, 0, 0, -1000 + 99450},
    };
    for (const Row& r : rows) EXPECT_EQ(send_message(h, r.message, r.wparam, r.lparam), r.answer) << r.what;
    // It takes no input and tells nothing.
    set_focus(h);
    keys({"right"});
    click(h, 50, 10);
    EXPECT_EQ(send_message(h, PBM_GETPOS, 0, 0), -1000 + 99450);
    EXPECT_EQ(heard(), std::vector<std::string>{});
}

// Only the bar's new length is painted again when its position moves (the whole bar, one rectangle).
TEST_F(ProgressTest, AMovePaintsWhatChanged) {
    Hwnd h = make("msctls_progress32", 0, 10, 10, 200, 20);
    drain();
    Rect dirty;
    send_message(h, PBM_SETPOS, 40, 0);
    EXPECT_TRUE(get_update_rect(h, &dirty));
    drain();
    send_message(h, PBM_SETPOS, 40, 0);
    EXPECT_FALSE(get_update_rect(h, &dirty)) << "the same position paints nothing";
}

// A slider thinner than its thumb makes the thumb as thin as its room, round and whole, with room left for the
// focus ring: the thumb was cut by the control's sides into a square. Its edges show what lies behind it.
TEST_F(TrackbarTest, AThinSlidersThumbFitsIt) {
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        Hwnd h = make("msctls_trackbar32", vertical ? TBS_VERT | TBS_DOWNISLEFT : 0, 10, 10, vertical ? 10 : 150,
                      vertical ? 150 : 10);
        send_message(h, TBM_SETRANGE, 1, make_lparam(0, 100));
        send_message(h, TBM_SETPOS, 1, 50);
        drain();
        Pixels p;
        update_window(h);
        ASSERT_TRUE(snapshot(h, &p));
        uint32_t behind = p.at(0, 0);
        for (int32_t along = 0; along < (vertical ? p.height : p.width); along++) {
            for (int32_t edge : {0, (vertical ? p.width : p.height) - 1}) {
                uint32_t c = vertical ? p.at(edge, along) : p.at(along, edge);
                ASSERT_EQ(c, behind) << "at " << along << " on the edge " << edge;
            }
        }
        // The thumb is still there: the middle of the control, at the position, is not what lies behind.
        EXPECT_NE(p.at(p.width / 2, p.height / 2), behind);
        destroy_window(h);
    }
}

}  // namespace
}  // namespace zol::window::test_controls
