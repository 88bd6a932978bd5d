// The debugger at the console's prompt on a real terminal, driven through tmux (tests/tmux.h): its prompt
// is the console's own ask, with line editing and the console's history, and the lines typed at it leave
// the history as it was.
#include <string>

#include "tests/tmux.h"

namespace zol::test {
namespace {

TEST_F(Terminal, DebugsAtTheConsolePromptAndLeavesTheHistoryClean) {
    start(" --cli");
    type("1 + 2");
    keys("Enter");
    ASSERT_TRUE(wait_for("== 3")) << screen();
    // The first stop: the event, the code from there on, the stack, then the prompt
    type("debug [x: 1 + 2 print x * 10]");
    keys("Enter");
    ASSERT_TRUE(wait_for_last_line("debug>")) << screen();
    EXPECT_NE(screen().find("-----> EVAL x:\nInput: x: 1 + 2 print x * 10\n\n-empty stack-\n\ndebug>"),
              std::string::npos)
        << screen();
    // -s drops the stack, w watches x; Enter goes to the next event, which shows the watched word
    type("-s");
    keys("Enter");
    type("w x");
    keys("Enter");
    keys("Enter");
    ASSERT_TRUE(wait_for("-----> PUSH x:\nInput: x: 1 + 2 print x * 10\nWatch: x: unset\ndebug>")) << screen();
    // the prompt recalls the last command typed at it from the console's history
    keys("Up");
    EXPECT_TRUE(wait_for_last_line("debug> w x")) << screen();
    keys("C-u");
    // n steps until x is set; :x shows its value
    bool set = false;
    for (int i = 0; i < 20 && !set; i++) {
        type("n");
        keys("Enter");
        ASSERT_TRUE(wait_for_last_line("debug>")) << screen();
        set = screen().find("Watch: x: 3\n") != std::string::npos;
    }
    ASSERT_TRUE(set) << screen();
    EXPECT_EQ(screen().find("\n30\n"), std::string::npos) << "print runs only after the stops" << screen();
    type(":x");
    keys("Enter");
    ASSERT_TRUE(wait_for("debug> :x\n== 3\ndebug>")) << screen();
    // c runs to the end, without further stops, back at the console's prompt
    type("c");
    keys("Enter");
    ASSERT_TRUE(wait_for("debug> c\n30\n>>")) << screen();
    // q stops a run with the console's halt, and the session goes on
    type("debug [print \"one\" print \"two\"]");
    keys("Enter");
    ASSERT_TRUE(wait_for_last_line("debug>")) << screen();
    type("q");
    keys("Enter");
    ASSERT_TRUE(wait_for("debug> q\n(halted)\n>>")) << screen();
    EXPECT_EQ(screen().find("one\n"), std::string::npos) << screen();
    // none of the lines typed at the debugger's prompt is left in the history: Up recalls the console's
    // own lines, newest first
    keys("Up");
    EXPECT_TRUE(wait_for_last_line(">> debug [print \"one\" print \"two\"]")) << screen();
    keys("Up");
    EXPECT_TRUE(wait_for_last_line(">> debug [x: 1 + 2 print x * 10]")) << screen();
    keys("Up");
    EXPECT_TRUE(wait_for_last_line(">> 1 + 2")) << screen();
    keys("C-u");
    keys("C-d");
    ASSERT_TRUE(wait_for("EXIT=0")) << screen();
}

}  // namespace
}  // namespace zol::test
