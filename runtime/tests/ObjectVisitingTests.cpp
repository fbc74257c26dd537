#include "IndexedStorageTestSupport.h"

#include "RecordingSlotVisitor.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ZVN {
namespace {

class ObjectVisiting : public IndexedStorageTest {
protected:
    static RecordingSlotVisitor visit(JSObject* object)
    {
        RecordingSlotVisitor visitor;
        object->methodTable()->markChildrenAbstract(object, visitor);
        return visitor;
    }
};

TEST_F(ObjectVisiting, ContiguousArrayVisitsOnlyItsPublicLength)
{
    JSObject* object = array();
    Butterfly* butterfly = object->createInitialContiguous(vm(), 3);
    ASSERT_TRUE(object->increaseVectorLength(vm(), 16));
    butterfly = object->butterfly();
    ASSERT_GE(butterfly->vectorLength(), 16u);
    butterfly->setVectorLength(16);
    ASSERT_EQ(butterfly->publicLength(), 3u);
    JSString* inside[3] = { string("a"), string("b"), string("c") };
    for (unsigned i = 0; i < 3; ++i)
        butterfly->contiguous()[i] = JSValue(inside[i]);
    JSString* beyond = string("beyond");
    butterfly->contiguous()[5] = JSValue(beyond);

    RecordingSlotVisitor visitor = visit(object);
    EXPECT_TRUE(visitor.races.empty());
    EXPECT_TRUE(visitor.visited(object->structure()));
    for (JSString* cell : inside)
        EXPECT_TRUE(visitor.visited(cell));
    EXPECT_FALSE(visitor.visited(beyond));
    EXPECT_EQ(visitor.cells.size(), 4u);
    ASSERT_EQ(visitor.auxiliary.size(), 1u);
    EXPECT_EQ(visitor.auxiliary[0], butterfly->base(0, 0));
}

TEST_F(ObjectVisiting, CopyOnWriteArrayVisitsOnlyItsCellButterfly)
{
    JSObject* object = copyOnWriteArray(ContiguousShape, { bits(JSValue(string("shared"))) });
    RecordingSlotVisitor visitor = visit(object);
    ASSERT_EQ(visitor.cells.size(), 2u);
    EXPECT_EQ(visitor.cells[0], object->structure());
    EXPECT_EQ(visitor.cells[1], reinterpret_cast<JSCell*>(reinterpret_cast<char*>(object->butterfly()) - 16));
    EXPECT_EQ(visitor.cells[1]->type(), JSCellButterflyType);
    EXPECT_TRUE(visitor.auxiliary.empty());
}

TEST_F(ObjectVisiting, NamedPropertiesInlineAndOutOfLine)
{
    JSObject* object = plainObject(jsNull(), 2);
    std::vector<JSString*> values;
    const char* keys[] = { "a", "b", "c", "d" };
    for (const char* key : keys) {
        values.push_back(string(key));
        ASSERT_TRUE(object->putDirect(vm(), name(key), JSValue(values.back())));
    }
    ASSERT_TRUE(object->putDirect(vm(), name("number"), jsNumber(5)));
    RecordingSlotVisitor visitor = visit(object);
    for (JSString* value : values)
        EXPECT_TRUE(visitor.visited(value));
    EXPECT_EQ(visitor.cells.size(), values.size() + 1);
    ASSERT_EQ(visitor.auxiliary.size(), 1u);
    EXPECT_EQ(visitor.auxiliary[0], object->butterfly()->base(0, object->structure()->outOfLineCapacity()));

    // Without a butterfly only the structure and the inline slots.
    JSObject* small = plainObject(jsNull(), 2);
    ASSERT_TRUE(small->putDirect(vm(), name("only"), JSValue(values[0])));
    RecordingSlotVisitor smallVisitor = visit(small);
    EXPECT_EQ(smallVisitor.cells.size(), 2u);
    EXPECT_TRUE(smallVisitor.auxiliary.empty());
}

TEST_F(ObjectVisiting, NukedStructureIsReportedAsARaceWithoutReadingTheButterfly)
{
    JSObject* object = plainObject(jsNull(), 0);
    ASSERT_TRUE(object->putDirect(vm(), name("x"), JSValue(string("x"))));
    StructureID id = object->structureID();
    object->setStructureIDDirectly(id.nuke());
    RecordingSlotVisitor visitor = visit(object);
    object->setStructureIDDirectly(id);

    ASSERT_EQ(visitor.races.size(), 1u);
    EXPECT_EQ(visitor.races[0], "JSObjectWithButterfly::visitButterfly");
    EXPECT_EQ(visitor.cells.size(), 1u);
    EXPECT_EQ(visitor.cells[0], object->structure());
    EXPECT_TRUE(visitor.auxiliary.empty());

    // Visited again once the writer is done, it reads everything.
    RecordingSlotVisitor again = visit(object);
    EXPECT_TRUE(again.races.empty());
    EXPECT_EQ(again.cells.size(), 2u);
}

} // namespace
} // namespace ZVN
