// Ownership tracking: records for owned series and what is nested in them, cycles, first owners, unbinding,
// what the collector keeps of owned series, and the deep-change notification of an owner with a handler.
#include "interpreter/eval.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/gc.h"
#include "runtime/values/hashtable.h"
#include "runtime/memory.h"
#include "runtime/values/mold.h"
#include "runtime/values/ownership.h"
#include "tests/block_builder.h"
#include "tests/support.h"

namespace zol::test {
namespace {

// Fixture whose helpers make objects, blocks and strings in its own GC roots, so the collector
// keeps them for the whole test. TearDown unbinds each of them, so no record of one test reaches
// the next.
class OwnershipTest : public RuntimeTest {
protected:
    // A new block held by the fixture.
    Cell* block() {
        // Takes the next of the fixture's twelve roots, so one test can make at most twelve values
        // through block(), string() and object() together.
        Cell* c = keep();
        block_make_at(c, 4);
        return c;
    }
    Cell* string(const char* text) {
        Cell* c = keep();
        string_make(c);
        string_append_ascii(c, text);
        return c;
    }
    // A plain object with the given fields, all none, held by the fixture.
    Cell* object(std::initializer_list<const char*> fields) {
        Cell* c = keep();
        object_make_at(c, uint32_t(fields.size()));
        for (const char* f : fields) context_put_word(c->w1, symbol_make(f), &g_none_value);
        return c;
    }
    // Overwrites the slot that object_find_value finds for the field's word, so the field must
    // already exist in the object.
    void put_field(const Cell* object, const char* name, const Cell& value) {
        Cell w = word_load(name);
        *const_cast<Cell*>(object_find_value(object, &w)) = value;
    }
    Cell word(const char* name) { return word_load(name); }
    // The table may already hold records made elsewhere, so tests compare against a count taken
    // before binding.
    uint32_t count() { return hashtable_count(ownership_table()); }
    bool owned(const Cell* series) { return (cell_series(series)->flags & SER_OWNED) != 0; }
    // Gives 0 when the series has no record, so a test can compare the result with an object's w1.
    uint32_t owner_of(const Cell* series) {
        Cell* owner = ownership_get(series_node(series));
        return owner ? object_context(owner) : 0;
    }

    // Unbinding a value that has no record changes nothing, as the unbinding test checks, so every
    // kept cell can be unbound whatever its test did with it.
    void TearDown() override {
        // Records of this test's values must not outlive it.
        for (uint32_t i = 0; i < used_; i++) ownership_unbind(kept_[i].get());
        RuntimeTest::TearDown();
    }

private:
    Cell* keep() { return kept_[used_++].get(); }
    GcRoot kept_[12];
    uint32_t used_ = 0;
};

TEST_F(OwnershipTest, ABlockThatHoldsItselfIsRecordedOnce) {
    Cell* owner = object({"blk"});
    Cell* b = block();
    block_rs_append(b, string("x"));
    // The block now holds itself, so binding must not follow it twice: one record for the block
    // and one for the string, 2 in all.
    block_rs_append(b, b);
    Cell field = word("blk");
    uint32_t before = count();
    ownership_bind(b, owner, &field);
    EXPECT_EQ(count(), before + 2) << "the block and its string, once each";
    EXPECT_TRUE(owned(b));
    EXPECT_EQ(owner_of(b), owner->w1);
    // A record is read around the cell ownership_get returns. That cell gives the owner's context,
    // the cell after it is the field word, and the cell before it is the owned value.
    Cell* entry = ownership_get(series_node(b));
    EXPECT_EQ(word_symbol(entry + 1), word_symbol(&field)) << "the entry names the field";
    EXPECT_EQ(series_node(entry - 1), series_node(b)) << "and holds the owned value";
}

TEST_F(OwnershipTest, AnOwnedBlockKeepsItsFirstOwnerButItsNewContentIsBound) {
    Cell* first = object({"a"});
    Cell* second = object({"b"});
    Cell* b = block();
    Cell a = word("a"), bw = word("b");
    ownership_bind(b, first, &a);
    Cell* late = string("late");
    block_rs_append(b, late);
    uint32_t before = count();
    // b already has a record under first, so this bind leaves it alone and adds only late's
    // record: before + 1.
    ownership_bind(b, second, &bw);
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(owner_of(b), first->w1);
    EXPECT_EQ(owner_of(late), second->w1);
}

TEST_F(OwnershipTest, UnbindingRemovesEveryNestedRecordAndNothingElse) {
    Cell* owner = object({"blk"});
    Cell* outer = block();
    Cell* inner = block();
    Cell* text = string("t");
    block_rs_append(inner, text);
    block_rs_append(outer, inner);
    Cell field = word("blk");
    uint32_t before = count();
    ownership_bind(outer, owner, &field);
    ASSERT_EQ(count(), before + 3);

    Cell* stranger = block();
    ownership_unbind(stranger);
    EXPECT_EQ(count(), before + 3) << "a value without a record changes nothing";

    ownership_unbind(outer);
    EXPECT_EQ(count(), before);
    for (Cell* s : {outer, inner, text}) {
        EXPECT_FALSE(owned(s));
        EXPECT_EQ(ownership_get(series_node(s)), nullptr);
    }
    ownership_unbind(outer);
    EXPECT_EQ(count(), before);

    ownership_bind(outer, owner, &field);
    // The range 0, 1 covers the inner block, which is outer's only cell, and through it the text.
    // Outer's own record stays.
    ownership_unbind_range(outer, 0, 1);
    EXPECT_TRUE(owned(outer)) << "a range unbinds the cells, not the block";
    EXPECT_FALSE(owned(inner));
    EXPECT_FALSE(owned(text));
}

TEST_F(OwnershipTest, AnObjectsValuesAreBoundUnderItsOwnFieldsButNeverTheOwnerItself) {
    Cell* owner = object({"child"});
    Cell* child = object({"items", "back"});
    Cell* items = block();
    put_field(child, "items", *items);
    // back points at owner, a cycle that binding must not follow into the owner.
    put_field(child, "back", *owner);
    put_field(owner, "child", *child);
    Cell none = g_none_value;
    // Binding the owner to itself, with none as the field, marks its context as owning and binds
    // what its fields hold.
    ownership_bind_owner(owner, owner, &none);
    EXPECT_TRUE(context_cell(owner->w1)->header & CONTEXT_OWNING);
    ASSERT_TRUE(owned(items));
    Cell* entry = ownership_get(series_node(items));
    EXPECT_EQ(object_context(entry), owner->w1);
    // items is recorded under owner, the outermost object, but is named by child's own field word
    // rather than by owner's field child.
    EXPECT_EQ(word_symbol(entry + 1), symbol_make("items")) << "the nested object's own field word";
}

TEST_F(OwnershipTest, AnOwnerHeldByAnObjectItOwnsIsSkipped) {
    Cell* owner = object({"mine"});
    Cell* mine = block();
    put_field(owner, "mine", *mine);
    Cell* child = object({"back", "items"});
    Cell* items = block();
    put_field(child, "back", *owner);
    put_field(child, "items", *items);
    Cell none = g_none_value;
    // child reaches owner through back, and binding stops there, so mine, which only owner holds,
    // gets no record.
    ownership_bind(child, owner, &none);
    EXPECT_TRUE(owned(items));
    EXPECT_FALSE(owned(mine)) << "the owner's own series are not bound through the child's back reference";
}

// A record keeps the owner alive while its series lives (a change to the series is told to the owner), and
// goes with the series once nothing else holds it: a window's faces, dropped, leave no records behind.
TEST_F(OwnershipTest, AnOwnedSeriesKeepsItsOwnerWhileItLivesAndGoesWithItsRecord) {
    Cell field = word("blk");
    GcRoot held;
    uint32_t node, owner;
    {
        // These roots end with the block, so afterwards only held keeps the series alive, and only
        // the record keeps the owner.
        GcRoot o, b;
        object_make_at(o.get(), 1);
        context_put_word(o->w1, symbol_make("blk"), &g_none_value);
        block_make_at(b.get(), 4);
        ownership_bind(b.get(), o.get(), &field);
        node = series_node(b.get());
        owner = o->w1;
        *held = *b;
    }
    uint32_t records = count();
    gc_collect();
    ASSERT_TRUE(node_in_use(node));
    EXPECT_TRUE(node_in_use(owner)) << "the series held keeps its owner";
    EXPECT_EQ(owner_of(held.get()), owner);
    EXPECT_EQ(count(), records);
    // With the last reference dropped, the next collection takes the series, its owner and its
    // record: records - 1.
    set_none(held.get());
    gc_collect();
    EXPECT_FALSE(node_in_use(node));
    EXPECT_FALSE(node_in_use(owner)) << "nothing but the record held the owner";
    EXPECT_EQ(count(), records - 1);
}

// A series unbound is an ordinary series again: it goes once nothing holds it, its owner alive or not.
TEST_F(OwnershipTest, AnUnboundSeriesIsCollectedAsAnyOther) {
    Cell* owner = object({"blk"});
    Cell field = word("blk");
    uint32_t node;
    {
        GcRoot b;
        block_make_at(b.get(), 4);
        node = series_node(b.get());
        ownership_bind(b.get(), owner, &field);
        // The record goes at once on unbinding, before any collection runs.
        ownership_unbind(b.get());
    }
    EXPECT_EQ(ownership_get(node), nullptr);
    gc_collect();
    EXPECT_FALSE(node_in_use(node));
}

TEST_F(OwnershipTest, AnOwnerWithoutAHandlerHearsNothing) {
    Cell* owner = object({"blk"});
    Cell* b = block();
    Cell field = word("blk");
    ownership_bind(b, owner, &field);
    EXPECT_FALSE(ownership_check(b, W_APPEND, 0, 1));
    Cell action = g_word[W_APPEND];
    // Calling the notification directly on an owner with no handler raises the
    // invalid-object-event error.
    EXPECT_EQ(catch_error([&] { object_on_deep_change(owner, &field, b, &action, nullptr, 0, 1); }),
              ERR_SCRIPT_INVALID_OBJ_EVT);
}

TEST_F(OwnershipTest, AHandlerHearsEachChangeBeforeAndAfter) {
    // on-deep-change*: func [owner word target action new index part] [append log word append log action ...],
    // built directly, with append bound to its action.
    define_native("append", ACT_APPEND, TYPE_ACTION, {"series", "value"});
    B spec, body;
    for (const char* p : {"owner", "word", "target", "action", "new", "index", "part"}) spec.w(p);
    // The body appends each of word, action, new, index and part to log, so each call of the
    // handler logs five values.
    for (const char* p : {"word", "action", "new", "index", "part"}) body.w("append").w("log").w(p);
    GcRoot log;
    block_make_at(log.get(), 4);
    Cell log_word = word_load("log");
    word_set_value(&log_word, log.get());
    function_build(spec.get(), body.get(), 0, 0, 0, 0);
    // function_build leaves the new function on the stack; it is copied into a root before the pop
    // so the collector keeps it.
    GcRoot handler(*stack_top());
    stack_pop(1);

    Cell* owner = object({"blk", "on-deep-change*"});
    Cell* b = block();
    put_field(owner, "blk", *b);
    put_field(owner, "on-deep-change*", *handler);
    // Reading the events stores them in w3, and the on-deep-change* handler makes the object own
    // the block in blk.
    object_refresh_events(owner);
    ASSERT_NE(owner->w3, 0u);
    EXPECT_TRUE(owned(b)) << "an on-deep-change* handler makes the object own its series";

    GcRoot value;
    set_integer(value.get(), 5);
    stack_reset();
    // One append calls the handler twice: before the change with append and after it with
    // appended. Each call logs blk, the action, 5, 0 and 1.
    g_types.get<ACT_APPEND>(TYPE_BLOCK)(b, value.get(), -1, false, 1, true);
    EXPECT_EQ(mold_text(log.get()), "[blk append 5 0 1 blk appended 5 0 1]") << "new is the value appended";
    EXPECT_EQ(mold_text(b), "[5]");

    Cell owned_word = word_load("owned"), none = g_none_value;
    // Setting owned to none unbinds the object's series, so the next append notifies no one.
    g_types.get<ACT_MODIFY>(TYPE_OBJECT)(owner, &owned_word, &none, false);
    EXPECT_FALSE(owned(b));
    // Emptied so that only calls made after the modify show in the log.
    block_rs_clear(log.get());
    stack_reset();
    g_types.get<ACT_APPEND>(TYPE_BLOCK)(b, value.get(), -1, false, 1, true);
    EXPECT_EQ(mold_text(log.get()), "[]") << "modify 'owned none ends the records";
}

}  // namespace
}  // namespace zol::test
