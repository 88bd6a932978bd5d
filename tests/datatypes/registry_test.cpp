// The datatype registry: registration order, inheritance by snapshot and the type-name table.
#include <set>

#include "runtime/datatypes/registry.h"
#include "tests/support.h"

namespace zol::test {
namespace {

// Walks the registration order keeping every id met so far in a set. A failed insert means a
// duplicate. A parent missing from the set means its child comes first, and inheritance by
// snapshot would then find the parent's slots still empty. The last loop demands each id from 1
// through TYPE_MAX, so only id 0 may be left out.
TEST(Registry, RegistrationOrderHoldsEveryTypeOnceAndPutsParentsFirst) {
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < g_registration_count; i++) {
        TypeId t = g_registration_order[i].id;
        EXPECT_TRUE(seen.insert(t).second) << type_name(t) << " is listed twice";
        TypeId parent = type_parent(t);
        // Types whose parent is NO_TYPE are roots and have no parent to follow.
        if (parent != NO_TYPE) {
            EXPECT_TRUE(seen.count(parent)) << type_name(t) << " before its parent";
        }
    }
    for (uint32_t t = 1; t <= TYPE_MAX; t++) EXPECT_TRUE(seen.count(t)) << type_name(t) << " is not listed";
}

TEST(Registry, EveryRuntimeTypeHasItsNameRow) {
    // Only the ids from TYPE_DATATYPE through TYPE_EVENT are checked for a name row.
    for (uint32_t t = TYPE_DATATYPE; t <= TYPE_EVENT; t++) {
        const TypeNameRow& row = g_types.row(t);
        ASSERT_NE(row.name, nullptr) << t;
        EXPECT_STREQ(row.name, type_name(t));
        // The stored length is one less than the name's strlen. The TYPE_BLOCK row's length of 5,
        // checked below, means a six-character name.
        EXPECT_EQ(row.length + 1, std::strlen(row.name));
    }
    // event! is there by name; its actions come with the GUI, which this program does not link.
    EXPECT_EQ(g_types.action(TYPE_EVENT, ACT_MAKE), nullptr);
    // The table ends at event!, so no id past TYPE_EVENT has a row.
    EXPECT_EQ(g_types.highest(), uint32_t(TYPE_EVENT));
    EXPECT_EQ(g_types.row(TYPE_BLOCK).length, 5u);
}

// Distinct functions to tell entries apart.
void random_of_integer(Cell*, bool, bool, bool) {}
// Only the addresses of these stubs are compared; their results are never used.
const Cell* find_of_series(Cell*, Cell*, const FindArgs&) { return nullptr; }
const Cell* find_of_block(Cell*, Cell*, const FindArgs&) { return nullptr; }
int compare_of_char(const Cell*, const Cell*, CompareOp) { return 0; }

// The second Registration argument turns inheritance on. Each type is registered after its parent,
// so the parent's slots are filled when the child copies them. The expected answers follow the
// chains the failure messages name: char! from integer!, paren! from block!, and file! from url!
// from string! from series!.
TEST(Registry, InheritedSlotsCopyTheParentsEntry) {
    DatatypeRegistry r;
    Registration series(TYPE_SERIES);
    series.own<ACT_FIND>(find_of_series);
    r.register_datatype(series);
    Registration block(TYPE_BLOCK, true);
    block.own<ACT_FIND>(find_of_block);
    r.register_datatype(block);
    r.register_datatype(Registration(TYPE_STRING, true));
    r.register_datatype(Registration(TYPE_INTEGER).own<ACT_RANDOM>(random_of_integer));
    Registration character(TYPE_CHAR, true);
    // An own entry is set alongside inheritance, and unsupported keeps the find slot empty
    // although the type inherits.
    character.own<ACT_COMPARE>(compare_of_char).unsupported(ACT_FIND);
    r.register_datatype(character);
    r.register_datatype(Registration(TYPE_PAREN, true));
    r.register_datatype(Registration(TYPE_URL, true));
    r.register_datatype(Registration(TYPE_FILE, true));

    EXPECT_EQ(r.get<ACT_RANDOM>(TYPE_CHAR), random_of_integer) << "char! random is integer!'s";
    EXPECT_EQ(r.get<ACT_COMPARE>(TYPE_CHAR), compare_of_char);
    EXPECT_EQ(r.get<ACT_FIND>(TYPE_CHAR), nullptr) << "a slot marked unsupported stays empty";
    EXPECT_EQ(r.get<ACT_FIND>(TYPE_PAREN), find_of_block) << "paren! find is block!'s";
    // There are two copies here: url! took string!'s find when it was registered, and file! then
    // took url!'s.
    EXPECT_EQ(r.get<ACT_FIND>(TYPE_FILE), find_of_series) << "file! find is string!'s, through url!";
    EXPECT_EQ(r.get<ACT_FIND>(TYPE_STRING), find_of_series);
}

// block! copies series! while its find slot is still empty. Registering series! again with find
// afterwards does not reach the copy block! already holds.
TEST(Registry, InheritanceIsASnapshotAtRegistration) {
    DatatypeRegistry r;
    r.register_datatype(Registration(TYPE_SERIES));
    r.register_datatype(Registration(TYPE_BLOCK, true));  // series! had no find yet
    r.register_datatype(Registration(TYPE_SERIES).own<ACT_FIND>(find_of_series));
    EXPECT_EQ(r.get<ACT_FIND>(TYPE_BLOCK), nullptr);
}

// Asking to inherit without a parent is not an error; the slot simply stays empty.
TEST(Registry, ATypeWithoutParentCannotInherit) {
    DatatypeRegistry r;
    r.register_datatype(Registration(TYPE_LOGIC).inherit(ACT_FIND));
    EXPECT_EQ(r.get<ACT_FIND>(TYPE_LOGIC), nullptr);
}

TEST(Registry, ActionsTableLayout) {
    // Entry of action a for type t is t x 256 + a - 1.
    EXPECT_EQ(reinterpret_cast<AnyFn>(g_types.get<ACT_COMPARE>(TYPE_LOGIC)), g_types.action(TYPE_LOGIC, ACT_COMPARE));
    // action_word gives the word a script uses for an action; ACT_AND_T's is "and~".
    EXPECT_STREQ(action_word(ACT_MAKE), "make");
    EXPECT_STREQ(action_word(ACT_WRITE), "write");
    EXPECT_STREQ(action_word(ACT_AND_T), "and~");
    // With ACT_COMPARE at 9, compare for type t sits at t x 256 + 8, which both get<ACT_COMPARE>
    // and action() must reach. ACT_WRITE at 62 sits at t x 256 + 61.
    EXPECT_EQ(uint32_t(ACT_WRITE), 62u);
    EXPECT_EQ(uint32_t(ACT_COMPARE), 9u);
}

}  // namespace
}  // namespace zol::test
