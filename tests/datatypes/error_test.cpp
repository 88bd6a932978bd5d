// error!: the catalog built from errors.def and its templates, make error! in every form, the formed report
// with its fallbacks, limits and optional lines, filling the stack field, mold, paths, compare and copy.
#include <vector>

#include "interpreter/eval.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/gc.h"
#include "runtime/values/mold.h"
#include "runtime/output.h"
#include "tests/block_builder.h"
#include "tests/support.h"

namespace zol::test {
namespace {

// Fixture for the error tests. SetUp and TearDown both clear the global stack-trace setting and
// the files list, because several tests change them and the Stack and Files report lines depend on
// them.
class ErrorTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Cleared after the base setup, so each test starts with no stack-trace level and no
        // files, whatever an earlier test left behind.
        set_none(error_state_stack_trace());
        set_none(error_state_files());
    }
    void TearDown() override {
        // Cleared before the base teardown, while the runtime that owns these cells still exists.
        set_none(error_state_stack_trace());
        set_none(error_state_files());
        RuntimeTest::TearDown();
    }

    Cell text(const char* s) {
        Cell c;
        string_make(&c);
        string_append_ascii(&c, s);
        return c;
    }
    // make error! spec; the error raised instead, if any.
    ErrorId make(const Cell& spec, Cell* out) {
        // Resetting the stack before and after the call keeps leftover values from one case out of
        // the next. The spec is rooted so it survives any collection during make.
        stack_reset();
        GcRoot keep(spec);
        Cell proto;
        set_datatype(&proto, TYPE_ERROR);
        Cell raised;
        // catch_error returns ERR_COUNT when nothing was raised. When something was raised, the
        // raised error replaces the result, so callers can read its arguments.
        ErrorId id = catch_error([&] { *out = *g_types.get<ACT_MAKE>(TYPE_ERROR)(&proto, keep.get(), TYPE_ERROR); }, &raised);
        if (id != ERR_COUNT) *out = raised;
        stack_reset();
        return id;
    }
    // For specs that must succeed. A failure is reported but still returns the cell, so the test
    // continues.
    Cell made(const Cell& spec) {
        Cell e;
        EXPECT_EQ(make(spec, &e), ERR_COUNT);
        return e;
    }
    // Non-words map to "?" so a wrong field shows up as a readable mismatch instead of a null
    // symbol.
    std::string word_of(const Cell* c) { return is_any_word(c) ? symbol_c_string(word_symbol(c)) : "?"; }
    // flat selects one-line output. The limit is the largest int32, so the molded text is never
    // cut.
    std::string mold(const Cell& v, bool flat = false) {
        GcRoot value(v), out;
        string_make(out.get());
        MoldArgs args;
        args.flat = flat;
        mold_value(value.get(), out.get(), args, 0x7FFFFFFF);
        return string_to_utf8(out.get());
    }
    // Keeps everything from the first newline on, including that newline. The text must contain a
    // newline: with none, find gives npos and substr throws std::out_of_range.
    std::string tail_lines(const std::string& s) { return s.substr(s.find('\n')); }
};

// The catalog is an object with one field per class, in class order. Each class is an object whose
// slot 0 holds its base code, slot 1 its text, and later slots its entries.
TEST_F(ErrorTest, TheCatalogFollowsErrorsDef) {
    const Cell* catalog = error_catalog();
    ASSERT_TRUE(cell_is(catalog, TYPE_OBJECT));
    ASSERT_EQ(object_field_count(catalog), uint32_t(ERRC_COUNT));
    for (uint32_t c = 0; c < ERRC_COUNT; c++) {
        Cell class_word = *context_word_at(catalog->w1, c);
        EXPECT_STREQ(symbol_c_string(word_symbol(&class_word)), error_class_info(ErrorClass(c)).word);
        const Cell* cls = context_values_at(catalog->w1, c);
        ASSERT_TRUE(cell_is(cls, TYPE_OBJECT));
        EXPECT_EQ(cell_int(context_values_at(cls->w1, 0)), int32_t(c * 100));
        EXPECT_EQ(string_to_utf8(context_values_at(cls->w1, 1)), error_class_info(ErrorClass(c)).text);
    }
    // Every entry sits at its position + 2 in its class, and make error! of its code finds it again.
    for (uint32_t e = 0; e < ERR_COUNT; e++) {
        const ErrorInfo& info = error_info(ErrorId(e));
        const Cell* cls = context_values_at(catalog->w1, info.cls);
        // The offset of 2 skips the base-code and text slots, so entry position 0 sits in slot 2.
        Cell id_word = *context_word_at(cls->w1, info.position + 2);
        EXPECT_STREQ(symbol_c_string(word_symbol(&id_word)), info.word);
        uint32_t t = cell_type(context_values_at(cls->w1, info.position + 2));
        // These are the three kinds that error_read_template yields: a plain string, a block of
        // strings and get-words, or a single word.
        EXPECT_TRUE(t == TYPE_STRING || t == TYPE_BLOCK || t == TYPE_WORD) << info.word;
        Cell err;
        // The code must round-trip: making an error from an entry's own code has to land on that
        // same entry.
        ASSERT_EQ(make(integer(error_code(ErrorId(e))), &err), ERR_COUNT) << info.word;
        EXPECT_EQ(error_id(&err), ErrorId(e));
        EXPECT_EQ(word_of(error_field(&err, ERROR_FIELD_ID)), info.word);
    }
    const Cell* prototype = error_prototype();
    // The prototype has ten fields, all none, in this fixed order. The error molds in the
    // MoldPathsCompareAndCopy test list the same order.
    EXPECT_EQ(mold(*prototype, true),
              "make object! [code: none type: none id: none arg1: none arg2: none arg3: none near: none where: none "
              "stack: none files: none]");
}

// error_read_template turns template source text into one value. It returns false when the text
// does not hold exactly one well-formed value.
TEST_F(ErrorTest, TemplatesAreReadAsZolValues) {
    struct Case {
        const char* source;
        const char* molded;  // strings shown by their text between bars
    } cases[] = {
        {R"("no loop to break")", "|no loop to break|"},
        {R"([:arg1 "has no value"])", "[:arg1 |has no value|]"},
        {R"(arg1)", "arg1"},
        {R"([ "a"   :arg2"b" ])", "[|a| :arg2 |b|]"},
        {R"zol("line^/tab^-caret^^quote^"hex^(41)^(e9)")zol", "|line\ntab\tcaret^quote\"hexA\xC3\xA9|"},
        {R"([])", "[]"},
    };
    // The lambda takes itself as a parameter because a lambda cannot name itself when recursing
    // into blocks. Strings are wrapped in bars so they are never confused with words.
    auto show = [](auto& self, const Cell* v) -> std::string {
        if (cell_is(v, TYPE_STRING)) return "|" + string_to_utf8(v) + "|";
        if (cell_is(v, TYPE_BLOCK)) {
            std::string s = "[";
            for (uint32_t i = 0; i < cell_series(v)->used(); i++) {
                if (i) s += " ";
                s += self(self, cell_series(v)->cells() + i);
            }
            return s + "]";
        }
        return mold_text(v);
    };
    for (const Case& c : cases) {
        GcRoot out;
        // ASSERT stops at the first case that fails to parse, because there would be no value to
        // show.
        ASSERT_TRUE(error_read_template(c.source, out.get())) << c.source;
        EXPECT_EQ(show(show, out.get()), c.molded) << c.source;
    }
    // These are rejected: an unterminated string, an unclosed block, two top-level values, a bad
    // hex escape, a stray close bracket, and empty text.
    for (const char* bad : {R"("open)", R"([:arg1)", R"("a" "b")", R"zol("^(zz)")zol", R"(])", ""}) {
        GcRoot out;
        EXPECT_FALSE(error_read_template(bad, out.get())) << bad;
    }
}

// Covers make error! from an integer code, a class and id pair, set-word fields, a string, and
// other types, checking both the errors made and the errors raised.
TEST_F(ErrorTest, MakeErrorInEveryForm) {
    B script_no_value, script_nonsense, nonsense, script_only, script_five, five, empty, by_fields, bad_fields;
    script_no_value.w("script").w("no-value");
    script_nonsense.w("script").w("nonsense");
    nonsense.w("nonsense").w("no-value");
    script_only.w("script");
    script_five.w("script").i(5);
    five.i(5);
    by_fields.sw("type").lw("math").sw("id").lw("overflow");
    bad_fields.sw("type").lw("math").sw("id").lw("no-value");
    Cell real;
    set_float(&real, 5.5);
    struct Case {
        Cell spec;
        ErrorId raised;
        int code;         // of the error made
        const char* arg;  // of the error raised: its first argument, molded
    } cases[] = {
        {integer(300), ERR_COUNT, 300, nullptr},
        {integer(400), ERR_COUNT, 400, nullptr},
        {integer(394), ERR_COUNT, 394, nullptr},
        {integer(395), ERR_SCRIPT_OUT_OF_RANGE, 0, "395"},  // script has 95 ids
        {integer(1000), ERR_SCRIPT_OUT_OF_RANGE, 0, "1000"},
        {integer(-1), ERR_SCRIPT_OUT_OF_RANGE, 0, "-1"},
        {*script_no_value.get(), ERR_COUNT, 300, nullptr},
        {*script_nonsense.get(), ERR_SCRIPT_INVALID_SPEC_FIELD, 0, "id"},
        {*nonsense.get(), ERR_SCRIPT_INVALID_SPEC_FIELD, 0, "type"},
        {*script_only.get(), ERR_SCRIPT_INVALID_SPEC_FIELD, 0, "id"},
        {*script_five.get(), ERR_SCRIPT_INVALID_ARG, 0, "5"},
        {*five.get(), ERR_INTERNAL_INVALID_ERROR, 0, "none"},
        {*empty.get(), ERR_INTERNAL_INVALID_ERROR, 0, "none"},
        {*by_fields.get(), ERR_COUNT, 401, nullptr},
        {*bad_fields.get(), ERR_SCRIPT_INVALID_SPEC_FIELD, 0, "id"},
        {real, ERR_SCRIPT_BAD_MAKE_ARG, 0, "error!"},
    };
    // The flat mold of each spec labels any failure. On a raised error, arg1 holds the offending
    // part of the spec, molded as listed.
    for (const Case& c : cases) {
        std::string label = mold(c.spec, true);
        Cell e;
        ASSERT_EQ(make(c.spec, &e), c.raised) << label;
        ASSERT_TRUE(cell_is(&e, TYPE_ERROR)) << label;
        if (c.raised == ERR_COUNT) {
            EXPECT_EQ(cell_int(error_field(&e, ERROR_FIELD_CODE)), c.code) << label;
            EXPECT_EQ(e.w2, CLASS_ERROR);
        } else {
            EXPECT_EQ(mold(*error_field(&e, ERROR_FIELD_ARG1)), c.arg) << label;
        }
    }
    // Code 400 is the first entry of class 4: the type is math and the id is zero-divide.
    Cell e = made(integer(400));
    EXPECT_EQ(word_of(error_field(&e, ERROR_FIELD_TYPE)), "math");
    EXPECT_EQ(word_of(error_field(&e, ERROR_FIELD_ID)), "zero-divide");
    // The type word is bound to the catalog context, so it looks up the class object directly.
    EXPECT_EQ(word_context(error_field(&e, ERROR_FIELD_TYPE)), error_catalog()->w1) << "bound to the catalog";

    // A string spec makes a user message error, with the string itself as arg1.
    Cell message = made(text("boom"));
    EXPECT_EQ(error_id(&message), ERR_USER_MESSAGE);
    EXPECT_EQ(string_to_utf8(error_field(&message, ERROR_FIELD_ARG1)), "boom");
}

// Each case shows how a template places arg1 in the first report line. The same block [1 2] is
// molded with brackets by one template and shown as "1 2" by another. An arg the template asks for
// but that was not given appears as none.
TEST_F(ErrorTest, TheReportOfEachKindOfTemplate) {
    B pair, many, long_near;
    pair.i(1).i(2);
    // Fifty integers go in, but the first line stops after 29, with no closing bracket, so the
    // argument text is cut at a limit.
    for (int i = 0; i < 50; i++) many.i(i);
    // Thirty integers go in, but the Near line shows only 100 through 109, each followed by a
    // space.
    for (int i = 0; i < 30; i++) long_near.i(100 + i);
    Cell foo = word_load("foo");
    GcRoot boom(text("boom"));
    struct Case {
        ErrorId id;
        Cell arg1;
        const char* first_line;
    } cases[] = {
        {ERR_SCRIPT_NO_VALUE, foo, "*** Script Error: foo has no value"},
        {ERR_SCRIPT_INVALID_ARG, *pair.get(), "*** Script Error: invalid argument: [1 2]"},
        {ERR_SYNTAX_BAD_HEADER, *pair.get(), "*** Syntax Error: script header is not valid: 1 2"},
        {ERR_MATH_ZERO_DIVIDE, g_none_value, "*** Math Error: attempt to divide by zero"},
        {ERR_USER_MESSAGE, *boom, "*** User Error: boom"},
        {ERR_SCRIPT_INVALID_ARG, *many.get(),
         "*** Script Error: invalid argument: [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29"},
        {ERR_SCRIPT_NO_ARG, foo, "*** Script Error: foo is missing its none argument"},
    };
    for (const Case& c : cases) {
        stack_reset();
        // The nullptr arguments leave arg2 and arg3 as none. The stack is reset first so each
        // created error starts from an empty stack.
        Cell* e = error_create(c.id, &c.arg1, nullptr, nullptr);
        std::string report = error_form_text(e);
        EXPECT_EQ(report.substr(0, report.find('\n')), c.first_line);
        EXPECT_EQ(tail_lines(report), "\n*** Where: ???\n*** Near : none");
    }

    stack_reset();
    Cell* e = error_create(ERR_MATH_OVERFLOW, nullptr, nullptr, nullptr);
    *error_field(e, ERROR_FIELD_NEAR) = *long_near.get();
    *error_field(e, ERROR_FIELD_WHERE) = text("in a string");
    // A string in the where field is shown as its text.
    EXPECT_EQ(tail_lines(error_form_text(e)), "\n*** Where: in a string\n*** Near : 100 101 102 103 104 105 106 107 108 109 ");
    *error_field(e, ERROR_FIELD_WHERE) = integer(3);
    EXPECT_EQ(tail_lines(error_form_text(e)).substr(0, 16), "\n*** Where: ???\n");
    *error_field(e, ERROR_FIELD_NEAR) = g_none_value;
    *error_field(e, ERROR_FIELD_FILES) = *pair.get();
    // The Files line appears only once the files field holds something.
    EXPECT_EQ(tail_lines(error_form_text(e)), "\n*** Where: ???\n*** Near : none\n*** Files: 1 2");
}

std::vector<std::string> g_printed;
// Appends "|" when the hook is asked for a newline, so the test can see that the report ended with
// one.
void capture_print(const Cell* text, bool newline) { g_printed.push_back(string_to_utf8(text) + (newline ? "|" : "")); }

TEST_F(ErrorTest, AnErrorIsPrintedWithoutBeingRaised) {
    // The hook is registered only for this test and removed before the checks, so no later output
    // reaches g_printed.
    output_hooks_register(capture_print, nullptr);
    g_printed.clear();
    Cell foo = word_load("foo");
    uint32_t top = stack_index(stack_top());
    EXPECT_NO_THROW(error_print(ERR_SCRIPT_NO_VALUE, &foo, nullptr, nullptr));
    output_hooks_unregister(capture_print, nullptr);
    // error_print pushes a frame of its own, but the stack top must end where it started and
    // nothing may be thrown.
    EXPECT_EQ(stack_index(stack_top()), top) << "the frame it used is gone";
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_EQ(g_printed[0], "*** Script Error: foo has no value\n*** Where: ???\n*** Near : none|");
}

// When the type or id word names no catalog entry, the report falls back to internal/invalid-error
// with the unknown word as arg1. The error's fields are rewritten to that entry.
TEST_F(ErrorTest, AnErrorThatNoLongerNamesItsEntryIsReportedAsInvalid) {
    struct Case {
        ErrorField field;
        const char* replacement;
    } cases[] = {{ERROR_FIELD_TYPE, "nonsense"}, {ERROR_FIELD_ID, "nonsense"}};
    for (const Case& c : cases) {
        stack_reset();
        Cell foo = word_load("foo");
        Cell* e = error_create(ERR_SCRIPT_NO_VALUE, &foo, nullptr, nullptr);
        *error_field(e, c.field) = word_load(c.replacement);
        // 62 characters is exactly the length of this first line.
        EXPECT_EQ(error_form_text(e).substr(0, 62), "*** Internal Error: invalid error object field value: nonsense");
        EXPECT_EQ(word_of(error_field(e, ERROR_FIELD_TYPE)), "internal") << "rewritten in place";
        EXPECT_EQ(word_of(error_field(e, ERROR_FIELD_ID)), "invalid-error");
        EXPECT_EQ(word_of(error_field(e, ERROR_FIELD_ARG1)), "nonsense");
    }
    // A template of another datatype names the class.
    const Cell* script = context_values_at(error_catalog()->w1, ERRC_SCRIPT);
    // The template of past-end is found at its entry position + 2, the same layout the catalog
    // test checks.
    Cell* tmpl = context_values_at(script->w1, error_info(ERR_SCRIPT_PAST_END).position + 2);
    Cell saved = *tmpl;
    *tmpl = integer(5);
    stack_reset();
    Cell* e = error_create(ERR_SCRIPT_PAST_END, nullptr, nullptr, nullptr);
    // The report is formed while the template is an integer. The template is restored before the
    // check, so a failed check cannot leave the catalog altered for later tests.
    std::string report = error_form_text(e);
    *tmpl = saved;
    EXPECT_EQ(report.substr(0, report.find('\n')), "*** Internal Error: invalid error object field value: script");
}

TEST_F(ErrorTest, TheStackLineFollowsTheStackTraceSetting) {
    // A word naming a function, so that level-1 traces list its frames.
    GcRoot spec, body;
    // function_build leaves the new function on the stack top. Both words are set to that value,
    // then the stack is reset.
    block_make_at(spec.get(), 1);
    block_make_at(body.get(), 1);
    function_build(spec.get(), body.get(), 0, 0, 0, 0);
    Cell outer = word_load("outer-fn"), inner = word_load("inner-fn"), plain = word_load("plain-frame");
    word_set_value(&outer, stack_top());
    word_set_value(&inner, stack_top());
    stack_reset();

    Cell error;
    catch_error(
        [&] {
            stack_mark_call(&outer);
            stack_mark_call(&g_word[W_BODY]);  // hidden
            stack_mark_call(&inner);
            // fire records in the stack field an integer mark covering the three frames pushed.
            fire(ERR_MATH_OVERFLOW);
        },
        &error);
    GcRoot kept(error);
    ASSERT_TRUE(cell_is(error_field(&error, ERROR_FIELD_STACK), TYPE_INTEGER));
    // A mark alone gives no Stack line while the setting is none, and none at 0 either.
    EXPECT_EQ(error_form_text(&error).find("Stack"), std::string::npos) << "no setting, no line";
    *error_state_stack_trace() = integer(0);
    EXPECT_EQ(error_form_text(&error).find("Stack"), std::string::npos);

    // The mark names frames that are gone once the error is caught: a block keeps what was filled in.
    B names;
    names.w("outer-fn").w("inner-fn");
    *error_field(&error, ERROR_FIELD_STACK) = *names.get();
    *error_state_stack_trace() = integer(1);
    // The block of names is printed as given, with no trailing space.
    EXPECT_EQ(tail_lines(error_form_text(&error)), "\n*** Where: inner-fn\n*** Near : none\n*** Stack: outer-fn inner-fn");

    // While the frames are there, the mark is formed from them.
    stack_mark_call(&outer);
    stack_mark_call(&g_word[W_BODY]);
    stack_mark_call(&plain);  // named by a word that is no function
    stack_mark_call(&inner);
    *error_field(&error, ERROR_FIELD_STACK) = integer(4);
    std::string report = error_form_text(&error);
    // A mark of 4 covers the four frames from the bottom. Names formed from frames each end with a
    // space.
    EXPECT_EQ(report.substr(report.find("\n*** Stack")), "\n*** Stack: outer-fn inner-fn ");
    *error_field(&error, ERROR_FIELD_STACK) = integer(1);
    report = error_form_text(&error);
    // A mark of 1 covers only the bottom frame.
    EXPECT_EQ(report.substr(report.find("\n*** Stack")), "\n*** Stack: outer-fn ") << "frames up to the mark";

    // A run of one name (a recursion) is formed once with its count, from the frames or from a block.
    stack_mark_call(&inner);
    stack_mark_call(&g_word[W_BODY]);
    stack_mark_call(&inner);
    stack_mark_call(&outer);
    *error_field(&error, ERROR_FIELD_STACK) = integer(8);
    report = error_form_text(&error);
    EXPECT_EQ(report.substr(report.find("\n*** Stack")), "\n*** Stack: outer-fn inner-fn (x3) outer-fn ");
    // Drops the four frames just pushed by moving the top directly, leaving the first four for the
    // fill checks.
    g_frames.top -= 4;
    B run;
    run.w("outer-fn").w("inner-fn").w("inner-fn").w("inner-fn").w("outer-fn");
    *error_field(&error, ERROR_FIELD_STACK) = *run.get();
    report = error_form_text(&error);
    EXPECT_EQ(report.substr(report.find("\n*** Stack")), "\n*** Stack: outer-fn inner-fn (x3) outer-fn");

    // error-fill-stack turns the mark into the block of names, at the setting's depth, with the files.
    B files;
    files.w("a.zol");
    *error_state_files() = *files.get();
    *error_field(&error, ERROR_FIELD_STACK) = integer(4);
    // Level 1 with mark 4 gives the same names as the report. The files list is copied into its
    // own series, so later changes to the global list leave the error alone.
    error_fill_stack(kept.get());
    EXPECT_EQ(mold(*error_field(&error, ERROR_FIELD_STACK)), "[outer-fn inner-fn]");
    EXPECT_EQ(mold(*error_field(&error, ERROR_FIELD_FILES)), "[a.zol]");
    EXPECT_NE(series_node(error_field(&error, ERROR_FIELD_FILES)), series_node(files.get())) << "a copy";
    *error_state_stack_trace() = integer(2);
    *error_field(&error, ERROR_FIELD_STACK) = integer(4);
    // At level 2, plain-frame is kept. Only the hidden body frame is still left out.
    error_fill_stack(kept.get());
    EXPECT_EQ(mold(*error_field(&error, ERROR_FIELD_STACK)), "[outer-fn plain-frame inner-fn]")
        << "deeper levels keep the frames that call no function";
    Cell filled = *error_field(&error, ERROR_FIELD_STACK);
    // The stack field now holds a block instead of a mark, so a second fill leaves the same
    // series.
    error_fill_stack(kept.get());
    EXPECT_EQ(series_node(error_field(&error, ERROR_FIELD_STACK)), series_node(&filled)) << "filled once";
    // Reinitialises the stack, dropping the frames this test left pushed.
    stack_init();
}

// Code 1000 is out of range, so make raises and try catches the error. With /keep the caught error
// gets its stack filled with the calling function, even though the fixture left the stack-trace
// setting none.
TEST_F(ErrorTest, TryWithKeepFillsTheStackOfTheErrorItCatches) {
    // f: func [] [try/keep [make error! 1000]] -- and the same without /keep.
    define_native("make", ACT_MAKE, TYPE_ACTION, {"type", "spec"});
    define_native("try", NAT_TRY, TYPE_NATIVE, {"block", "/all", "/keep"});
    Cell type_word = word_load("error!"), type;
    set_datatype(&type, TYPE_ERROR);
    // Binds the word error! to the datatype so that the evaluated make call receives TYPE_ERROR.
    word_set_value(&type_word, &type);
    for (bool keep : {true, false}) {
        B spec, body, raise;
        raise.w("make").w("error!").i(1000);
        if (keep) {
            body.path({"try", "keep"}).b(raise);
        } else {
            body.w("try").b(raise);
        }
        function_build(spec.get(), body.get(), 0, 0, 0, 0);
        Cell f = word_load("keeping-fn");
        // As before, the built function sits on the stack top when the word is set.
        word_set_value(&f, stack_top());
        stack_reset();
        B code;
        code.w("keeping-fn");
        eval_block(code.get(), false);
        // No pending unwind means try caught the error, and the caught error is the result left on
        // the stack top.
        ASSERT_EQ(g_system.pending, UNWIND_NONE);
        Cell e = *stack_top();
        stack_reset();
        ASSERT_EQ(error_id(&e), ERR_SCRIPT_OUT_OF_RANGE);
        if (keep) {
            EXPECT_EQ(mold(*error_field(&e, ERROR_FIELD_STACK)), "[keeping-fn]");
        } else {
            EXPECT_TRUE(cell_is(error_field(&e, ERROR_FIELD_STACK), TYPE_NONE)) << "its frames are gone";
        }
    }
}

TEST_F(ErrorTest, MoldPathsCompareAndCopy) {
    Cell e = made(integer(300));
    GcRoot kept(e);
    const char* fields =
        "code: 300 type: 'script id: 'no-value arg1: none arg2: none arg3: none near: none where: none stack: none "
        "files: none";
    EXPECT_EQ(mold(e, true), std::string("make error! [") + fields + "]");
    std::string indented = "make error! [\n";
    for (const char* name : {"code: 300", "type: 'script", "id: 'no-value", "arg1: none", "arg2: none", "arg3: none",
                             "near: none", "where: none", "stack: none", "files: none"}) {
        indented += std::string("    ") + name + "\n";
    }
    EXPECT_EQ(mold(e), indented + "]");

    // The same step is reused. After set_value is assigned, each eval_path call writes instead of
    // reads.
    auto eval_path = g_types.get<ACT_EVAL_PATH>(TYPE_ERROR);
    Cell stack_word = word_load("stack"), code_word = word_load("code"), seven = integer(7);
    PathStep step;
    step.element = &stack_word;
    step.last = true;
    EXPECT_TRUE(cell_is(eval_path(kept.get(), step), TYPE_NONE)) << "the stack field can be read";
    step.set_value = &seven;
    // Writing the stack field raises invalid-path-set, and the field keeps none.
    EXPECT_EQ(catch_error([&] { eval_path(kept.get(), step); }), ERR_SCRIPT_INVALID_PATH_SET);
    step.element = &code_word;
    eval_path(kept.get(), step);
    EXPECT_EQ(cell_int(error_field(&e, ERROR_FIELD_CODE)), 7) << "any other field can be set";

    GcRoot same_code(made(integer(300)));
    GcRoot other(made(integer(301)));
    // e now has code 7, so same_code is set to 7 too. The two then differ in nothing compared for
    // CMP_EQUAL.
    set_integer(error_field(same_code.get(), ERROR_FIELD_CODE), 7);
    auto compare = g_types.get<ACT_COMPARE>(TYPE_ERROR);
    EXPECT_EQ(compare(&e, same_code.get(), CMP_EQUAL), 0);
    EXPECT_NE(compare(&e, other.get(), CMP_EQUAL), 0);
    // CMP_SAME does not return 0 for two distinct errors, even when their fields are equal.
    EXPECT_NE(compare(&e, same_code.get(), CMP_SAME), 0);
    GcRoot object;
    object_make_at(object.get(), 1);
    // An error compared with an object is incomparable, not unequal.
    EXPECT_EQ(compare(&e, object.get(), CMP_EQUAL), COMPARE_INCOMPARABLE);

    GcRoot copy;
    g_types.get<ACT_COPY>(TYPE_ERROR)(kept.get(), copy.get(), nullptr, false, nullptr);
    EXPECT_TRUE(cell_is(copy.get(), TYPE_ERROR));
    EXPECT_EQ(copy->w2, CLASS_ERROR);
    // The copy has its own w1, so changes to one error leave the other alone, while CMP_EQUAL
    // still holds.
    EXPECT_NE(copy->w1, e.w1);
    EXPECT_EQ(compare(copy.get(), &e, CMP_EQUAL), 0);
}

using ErrorDeathTest = ErrorTest;

// Raises an error inside a call of a function with nothing to catch it.
void raise_uncaught_in_a_function() {
    // Starts with a fresh stack, then names one function frame with stack-trace level 1, so the
    // uncaught report includes a Stack line.
    stack_init();
    GcRoot spec, body;
    block_make_at(spec.get(), 1);
    block_make_at(body.get(), 1);
    function_build(spec.get(), body.get(), 0, 0, 0, 0);
    Cell name = word_load("failing-fn");
    word_set_value(&name, stack_top());
    stack_reset();
    set_integer(error_state_stack_trace(), 1);
    stack_mark_call(&name);
    fire(ERR_MATH_ZERO_DIVIDE);
}

TEST_F(ErrorDeathTest, AnUncaughtErrorReportsTheFramesItWasRaisedIn) {
    // An uncaught error ends the process with code 254. The report written before exit must show
    // the frame in both the Where and Stack lines; the asterisks are escaped because the pattern
    // is a regular expression.
    EXPECT_EXIT(raise_uncaught_in_a_function(), ::testing::ExitedWithCode(254),
                "\\*\\*\\* Where: failing-fn\n\\*\\*\\* Near : none\n\\*\\*\\* Stack: failing-fn");
}

}  // namespace
}  // namespace zol::test
