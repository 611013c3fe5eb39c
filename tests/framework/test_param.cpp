/*
 * Unit tests for the parameter tree node CParam and the ParamValue binding it carries. Each test
 * builds a small tree and checks it through the IParam interface. Nodes are created with new and
 * handed to a Tree guard, which calls Release on the root when the test ends. Children added or
 * attached under that root are expected to be freed with it, while a node taken out with
 * DetachChild must be released by the test itself. The tests pin down the defaults, span
 * inheritance from the parent, the cursor that SetSpan advances, printf-style SetText, and which
 * nodes Release frees and in what order.
 */
#include "framework/param.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds the offset and length that GetSpan reports; the defaulted operator== lets one EXPECT_EQ
// check both at once.
struct Span {
    int32_t offset;
    int32_t length;
    bool operator==(const Span&) const = default;
};

// Both fields start at -1, so a GetSpan that wrote nothing shows up as {-1, -1} instead of passing
// as {0, 0}.
Span SpanOf(IParam* node)
{
    Span span{-1, -1};
    node->GetSpan(&span.offset, &span.length);
    return span;
}

// Releases a root at the end of a test.
struct Tree {
    // Takes over a root that is already created. Copying a Tree would make two guards call Release
    // on the same root.
    explicit Tree(IParam* root) : m_root(root) {}
    ~Tree() { m_root->Release(); }
    IParam* operator->() const { return m_root; }
    IParam* get() const { return m_root; }
    // Held raw and released only by the destructor, so a test that releases the root itself must
    // not also wrap it in a Tree.
    IParam* m_root;
};

// A node that records its destruction, to see what Release frees.
class CountedParam : public CParam {
public:
    // Keeps a reference to the caller's vector, so that vector must outlive every node built with
    // it.
    CountedParam(const std::string& name, std::vector<std::string>& freed) : CParam(name), m_freed(freed) {}

protected:
    // Appends the node's name when the node is destroyed. The destructor is protected, so the node
    // cannot be deleted directly through this type and ends only through Release.
    ~CountedParam() override { m_freed.push_back(GetName()); }

private:
    std::vector<std::string>& m_freed;
};

} // namespace

// A node made with a value and an options list starts visible and collapsed, with empty text and a
// {0, 0} span. GetChild returns null both for index -1 and for index 0 of an empty child list.
TEST(CParam, FreshNodeIsVisibleCollapsedEmptyAndWithoutSpan)
{
    // The list ends with a {0, nullptr} entry, and GetOptions is expected to return this very
    // pointer.
    static const NameEntry options[] = {{1, "one"}, {0, nullptr}};
    Tree node(new CParam("root", ParamValue(), options));
    EXPECT_STREQ(node->GetName(), "root");
    EXPECT_TRUE(node->IsVisible());
    EXPECT_FALSE(node->IsExpanded());
    EXPECT_STREQ(node->GetText(), "");
    EXPECT_EQ(SpanOf(node.get()), (Span{0, 0}));
    EXPECT_EQ(node->GetChildCount(), 0);
    EXPECT_EQ(node->GetOptions(), options);
    EXPECT_EQ(node->GetChild(-1), nullptr);
    EXPECT_EQ(node->GetChild(0), nullptr);
}

// HasValue is true only when the binding has a target, a nonzero size and a tag other than
// kTagNone; dropping any one of the three gives false. SetHasValue(true) then forces it on,
// whatever the binding is.
TEST(CParam, HasValueOnlyForACompleteBinding)
{
    int32_t variable = 0;
    struct Case {
        ParamValue value;
        bool hasValue;
    };
    const std::vector<Case> cases = {
        {ParamValue(), false},
        {ParamValue(nullptr, 4, kTagInt), false},
        {ParamValue(&variable, 0, kTagInt), false},
        {ParamValue(&variable, 4, kTagNone), false},
        {ParamValue(&variable, 4, kTagInt), true},
    };
    for (const Case& c : cases) {
        Tree node(new CParam("n", c.value));
        // Streams the size and tag so that a failing case can be told apart from the others.
        EXPECT_EQ(node->HasValue(), c.hasValue) << c.value.m_size << " " << c.value.m_tag;
        EXPECT_EQ(node->SetHasValue(true), node.get());
        EXPECT_TRUE(node->HasValue());
    }
}

// Each From binder points the value at the variable passed in, with that variable's size and a
// fixed tag. The tags are written as numbers, so a change to a tag constant fails here.
TEST(ParamValue, BindersGiveTargetSizeAndTag)
{
    bool flag = false;
    uint8_t byte = 0;
    int16_t shortValue = 0;
    uint16_t word = 0;
    int32_t intValue = 0;
    // FromLong binds a 32-bit int, so its expected size is 4, the same as FromInt; only the tag
    // differs.
    int32_t longValue = 0;
    uint32_t dword = 0;
    float floatValue = 0;
    std::string text;
    std::vector<uint32_t> dwords;
    std::vector<double> doubles;
    struct Case {
        ParamValue value;
        void* target;
        int32_t size;
        int32_t tag;
    };
    // Strings and vectors are bound as whole objects, so their size is sizeof the string or
    // vector, not the size of its contents.
    const std::vector<Case> cases = {
        {ParamValue::FromBool(flag), &flag, 1, 1},
        {ParamValue::FromByte(byte), &byte, 1, 3},
        {ParamValue::FromShort(shortValue), &shortValue, 2, 4},
        {ParamValue::FromWord(word), &word, 2, 5},
        {ParamValue::FromInt(intValue), &intValue, 4, 6},
        {ParamValue::FromLong(longValue), &longValue, 4, 8},
        {ParamValue::FromDword(dword), &dword, 4, 9},
        {ParamValue::FromFloat(floatValue), &floatValue, 4, 10},
        {ParamValue::FromString(text), &text, int32_t(sizeof(std::string)), 12},
        {ParamValue::FromDwordList(dwords), &dwords, int32_t(sizeof(dwords)), 0x49},
        {ParamValue::FromDoubleList(doubles), &doubles, int32_t(sizeof(doubles)), 0x4B},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.m_target, c.target) << c.tag;
        EXPECT_EQ(c.value.m_size, c.size) << c.tag;
        EXPECT_EQ(c.value.m_tag, c.tag);
        EXPECT_TRUE(c.value.IsComplete()) << c.tag;
    }
}

// The host writes to a child's bound variable through the pointer in its ParamValue. The test's
// own variables change, which shows the binding points at them rather than at a copy.
TEST(CParam, HostWritesThroughTheBindingInPlace)
{
    std::string name = "Dev0";
    uint32_t address = 1;
    Tree root(new CParam("终端定义"));
    root->AddChild("终端名称", ParamValue::FromString(name));
    root->AddChild("链路地址", ParamValue::FromDword(address));

    // Copying the ParamValue copies only the pointer, so writes through it still reach name.
    const ParamValue text = *root->GetChild(0)->GetValueRef();
    *static_cast<std::string*>(text.m_target) = "终端一";
    const ParamValue number = *root->GetChild(1)->GetValueRef();
    *static_cast<uint32_t*>(number.m_target) = 7;
    EXPECT_EQ(name, "终端一");
    EXPECT_EQ(address, 7u);
}

// A child added with a null name gets the empty name and starts hidden, while named children and
// groups start visible. AddGroup makes a node with no value, and AddChild with a complete binding
// makes one that has a value.
TEST(CParam, ChildWithoutNameIsHiddenAndEmptyNamed)
{
    static const NameEntry options[] = {{3, "three"}, {0, nullptr}};
    uint8_t value = 0;
    Tree root(new CParam("root"));
    IParam* hidden = root->AddChild(nullptr, ParamValue::FromByte(value), options);
    IParam* shown = root->AddChild("shown", ParamValue::FromByte(value));
    IParam* group = root->AddGroup("group");

    EXPECT_STREQ(hidden->GetName(), "");
    EXPECT_FALSE(hidden->IsVisible());
    EXPECT_EQ(hidden->GetOptions(), options);
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_EQ(shown->GetOptions(), nullptr);
    EXPECT_TRUE(shown->HasValue());
    EXPECT_FALSE(group->HasValue());
    EXPECT_TRUE(group->IsVisible());
    // Children keep the order they were added in, so the hidden child is at index 0 and the group
    // at 2, while index 3 is past the end.
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_EQ(root->GetChild(0), hidden);
    EXPECT_EQ(root->GetChild(2), group);
    EXPECT_EQ(root->GetChild(3), nullptr);
    // AddGroup also accepts a null name and gives the empty name.
    EXPECT_STREQ(root->AddGroup(nullptr)->GetName(), "");
}

// SetSpan stores the current cursor as the offset and then adds the length to the cursor, so calls
// in a row lay fields end to end. Cursor 3 with length 2 gives {3, 2} and leaves the cursor at 5.
// A zero length records the offset without moving the cursor.
TEST(CParam, SetSpanAdvancesTheCursorByTheLength)
{
    Tree node(new CParam("n"));
    int32_t cursor = 3;
    EXPECT_EQ(node->SetSpan(&cursor, 2), node.get());
    EXPECT_EQ(SpanOf(node.get()), (Span{3, 2}));
    EXPECT_EQ(cursor, 5);
    node->SetSpan(&cursor, 0);
    EXPECT_EQ(SpanOf(node.get()), (Span{5, 0}));
    EXPECT_EQ(cursor, 5);
}

// A new child copies the parent's span at the moment it is added, here {10, 4}.
TEST(CParam, ChildTakesTheParentSpanUntilItsOwnIsSet)
{
    Tree root(new CParam("frame"));
    int32_t cursor = 10;
    root->SetSpan(&cursor, 4);
    IParam* child = root->AddGroup("field");
    EXPECT_EQ(SpanOf(child), (Span{10, 4}));

    // A describer walks its fields with one cursor.
    int32_t pos = 10;
    // SetText and SetSpan both return the node, so they chain. pos moves from 10 to 11 after the
    // one-byte field and to 14 after the three-byte field.
    IParam* first = root->AddGroup("a")->SetText("a=%02XH", 0x68)->SetSpan(&pos, 1);
    IParam* second = root->AddGroup("b")->SetSpan(&pos, 3);
    EXPECT_EQ(SpanOf(first), (Span{10, 1}));
    EXPECT_EQ(SpanOf(second), (Span{11, 3}));
    EXPECT_STREQ(first->GetText(), "a=68H");
    EXPECT_EQ(pos, 14);
}

// AttachChild adopts a node built elsewhere and returns false when the same node is attached a
// second time. The adopted node takes the parent's span {6, 2}, but its own child keeps {0, 9},
// which it copied from sub when it was added.
TEST(CParam, AttachChildAdoptsOnceAndGivesOnlyTheNodeTheParentSpan)
{
    Tree root(new CParam("root"));
    int32_t cursor = 6;
    root->SetSpan(&cursor, 2);

    IParam* sub = new CParam("sub");
    int32_t subCursor = 0;
    sub->SetSpan(&subCursor, 9);
    IParam* grandchild = sub->AddGroup("inner");

    EXPECT_TRUE(root->AttachChild(sub));
    EXPECT_FALSE(root->AttachChild(sub));
    EXPECT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(SpanOf(sub), (Span{6, 2}));
    EXPECT_EQ(SpanOf(grandchild), (Span{0, 9}));
}

// Null and the node itself are both refused, and neither adds a child.
TEST(CParam, AttachChildRefusesNullAndItself)
{
    Tree root(new CParam("root"));
    EXPECT_FALSE(root->AttachChild(nullptr));
    EXPECT_FALSE(root->AttachChild(root.get()));
    EXPECT_EQ(root->GetChildCount(), 0);
}

// The depth argument limits the search: 0 looks only at direct children and 1 also at
// grandchildren, so grandchild is found at depth 1 but not at 0. A detached node keeps its own
// children, and the caller then has to release it.
TEST(CParam, DetachChildSearchesToTheGivenDepth)
{
    Tree root(new CParam("root"));
    IParam* a = root->AddGroup("a");
    IParam* b = root->AddGroup("b");
    IParam* c = root->AddGroup("c");
    IParam* grandchild = b->AddGroup("b1");
    IParam* deep = grandchild->AddGroup("b11");

    EXPECT_FALSE(root->DetachChild(grandchild, 0));
    EXPECT_EQ(b->GetChildCount(), 1);
    EXPECT_TRUE(root->DetachChild(grandchild, 1));
    EXPECT_EQ(b->GetChildCount(), 0);
    EXPECT_EQ(grandchild->GetChild(0), deep);
    // Detached nodes are no longer freed with the root, so each one is released here.
    grandchild->Release();

    EXPECT_TRUE(root->DetachChild(b, 0));
    ASSERT_EQ(root->GetChildCount(), 2);
    EXPECT_EQ(root->GetChild(0), a);
    EXPECT_EQ(root->GetChild(1), c);
    // b is no longer in the tree, so no depth can find it.
    EXPECT_FALSE(root->DetachChild(b, 5));
    b->Release();
}

// A negative depth finds and removes a node at any depth, here three levels below the root.
TEST(CParam, DetachChildWithNegativeDepthSearchesTheWholeTree)
{
    Tree root(new CParam("root"));
    IParam* deep = root->AddGroup("a")->AddGroup("b")->AddGroup("c");
    EXPECT_TRUE(root->DetachChild(deep, -1));
    deep->Release();
}

// Release frees children before their parent, in child order, so the expected list is a1, a, b,
// root. The detached node is missing from that list until it is released on its own.
TEST(CParam, ReleaseFreesEveryNodeOnceButNotADetachedOne)
{
    std::vector<std::string> freed;
    IParam* root = new CountedParam("root", freed);
    IParam* a = new CountedParam("a", freed);
    IParam* a1 = new CountedParam("a1", freed);
    IParam* b = new CountedParam("b", freed);
    IParam* detached = new CountedParam("detached", freed);
    root->AttachChild(a);
    a->AttachChild(a1);
    a->AttachChild(detached);
    root->AttachChild(b);
    EXPECT_TRUE(root->DetachChild(detached, 1));

    root->Release();
    EXPECT_EQ(freed, (std::vector<std::string>{"a1", "a", "b", "root"}));
    detached->Release();
    EXPECT_EQ(freed.back(), "detached");
}

// A result of 5004 characters comes back whole, so formatting is not cut off at a fixed length.
TEST(CParam, SetTextKeepsTextLongerThanAnyFixedBuffer)
{
    Tree node(new CParam("n"));
    const std::string longText(5000, 'x');
    node->SetText("%s|%d", longText.c_str(), 42);
    EXPECT_EQ(std::string(node->GetText()), longText + "|42");
}

// Text passed as a %s argument is taken literally, so the % signs inside it are not read as
// directives. The second call checks that %0XH formats 10 as A followed by a literal H.
TEST(CParam, SetTextOfDecodedTextTakesItLiterally)
{
    Tree node(new CParam("n"));
    const std::string decoded = "%s%n%x 名称";
    node->SetText("%s", decoded.c_str());
    EXPECT_EQ(std::string(node->GetText()), decoded);
    node->SetText("%0XH", 10);
    EXPECT_STREQ(node->GetText(), "AH");
}

// SetName returns the node, and a null name leaves the empty name rather than a null pointer.
TEST(CParam, SetNameReplacesAndNullEmpties)
{
    Tree node(new CParam("n"));
    EXPECT_EQ(node->SetName("类型标识符"), node.get());
    EXPECT_STREQ(node->GetName(), "类型标识符");
    node->SetName(nullptr);
    EXPECT_STREQ(node->GetName(), "");
}

// Every setter returns the node, so flags can be changed in one chain and then set back.
TEST(CParam, SettersChainAndFlagsToggle)
{
    Tree node(new CParam("n"));
    EXPECT_EQ(node->SetVisible(false)->SetExpanded(true), node.get());
    EXPECT_FALSE(node->IsVisible());
    EXPECT_TRUE(node->IsExpanded());
    node->SetVisible(true)->SetExpanded(false);
    EXPECT_TRUE(node->IsVisible());
    EXPECT_FALSE(node->IsExpanded());
}

// A child's text of over 5000 characters is kept, and SetText may take the node's own current text
// as an argument. Appending +z, wrapping in brackets and a plain %s copy are all expected to read
// the old text intact. A null format gives the empty text.
TEST(CParam, TextPastTheFreeStorageSpillsAndMayBeFormattedFromItself)
{
    Tree root(new CParam("root"));
    IParam* child = root->AddGroup("child");
    const std::string longText(5000, 'y');
    child->SetText("%s-%d", longText.c_str(), 7);
    EXPECT_EQ(std::string(child->GetText()), longText + "-7");
    child->SetText("%s+%s", child->GetText(), "z");
    EXPECT_EQ(std::string(child->GetText()), longText + "-7+z");
    child->SetText("%d", 5);
    EXPECT_STREQ(child->GetText(), "5");
    child->SetText("[%s]", child->GetText());
    EXPECT_STREQ(child->GetText(), "[5]");
    child->SetText("%s", child->GetText());
    EXPECT_STREQ(child->GetText(), "[5]");
    child->SetText(nullptr);
    EXPECT_STREQ(child->GetText(), "");
}

// A node detached from a tree keeps its name, text and children after the tree is released, and it
// still accepts new children. Once attached to another tree it is freed when that tree is
// released, so no separate Release follows.
TEST(CParam, DetachedChildOutlivesItsTreeUntilReleased)
{
    IParam* root = new CParam("root");
    IParam* group = root->AddGroup("group");
    IParam* detached = group->AddGroup("detached")->SetText("text %d", 1);
    detached->AddChild("leaf", ParamValue())->SetText("leaf %d", 2);
    EXPECT_TRUE(root->DetachChild(detached, -1));
    root->Release();

    EXPECT_STREQ(detached->GetName(), "detached");
    EXPECT_STREQ(detached->GetText(), "text 1");
    ASSERT_EQ(detached->GetChildCount(), 1);
    EXPECT_STREQ(detached->GetChild(0)->GetText(), "leaf 2");
    detached->AddGroup("added")->SetText("%s", "after the tree went");
    EXPECT_STREQ(detached->GetChild(1)->GetText(), "after the tree went");

    // Moved into another tree, it goes with that tree.
    IParam* other = new CParam("other");
    EXPECT_TRUE(other->AttachChild(detached));
    other->Release();
}

// Builds 500 groups of 99 children each plus one group of 50000 nodes. It checks the counts and
// that texts at scattered indices match the i.j or i they were set from; for example, group 317
// child 42 reads 317.42.
TEST(CParam, TreeOfAHundredThousandNodes)
{
    Tree root(new CParam("root"));
    for (int i = 0; i < 500; ++i) {
        IParam* group = root->AddGroup("group");
        for (int j = 0; j < 99; ++j)
            group->AddChild("值", ParamValue())->SetText("%d.%d", i, j);
    }
    IParam* flat = root->AddGroup("flat");
    for (int i = 0; i < 50000; ++i)
        flat->AddGroup("n")->SetText("%d", i);
    ASSERT_EQ(root->GetChildCount(), 501);
    ASSERT_EQ(flat->GetChildCount(), 50000);
    EXPECT_STREQ(flat->GetChild(49999)->GetText(), "49999");
    EXPECT_STREQ(root->GetChild(499)->GetChild(98)->GetText(), "499.98");
    EXPECT_STREQ(root->GetChild(0)->GetChild(0)->GetName(), "值");
    EXPECT_STREQ(root->GetChild(317)->GetChild(42)->GetText(), "317.42");
}
