// The collision-set functions of the module "scenaric": a node's movement or shooting
// collision tree built from a list of items in breadth-first order.
#include "clump.h"
#include "frame.h"
#include "hbresource.h"
#include "rdanimmotor.h"
#include "rdnameidtable.h"
#include "scenario_local.h"
#include "tsactor.h"
#include "w3danimobject.h"
#include "w3dcollision.h"
#include "w3dnode.h"
#include "watomicowner.h"
#include "world.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr const char* kKindNotInteger = "GetHIFromPyObject : specified variable TYPE is not an integer";

enum ItemKind
{
    kSphere = 0,
    kBox = 1,
    kBoneBox = 2,
    kModel = 3,
};

bool IntOf(PyObject* object, int32_t* out)
{
    if (!PyLong_Check(object))
        return false;
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(object, &overflow);
    if (overflow || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = int32_t(value);
    return true;
}

/// A 3-tuple of numbers.
bool TripleOf(PyObject* object, Vector* out)
{
    if (!PyTuple_Check(object) || PyTuple_GET_SIZE(object) != 3)
        return false;
    float v[3];
    for (Py_ssize_t i = 0; i < 3; ++i)
    {
        PyObject* item = PyTuple_GET_ITEM(object, i);
        if (!PyFloat_Check(item) && !PyLong_Check(item))
            return false;
        v[i] = float(PyFloat_AsDouble(item));
        if (PyErr_Occurred())
        {
            PyErr_Clear();
            return false;
        }
    }
    *out = {v[0], v[1], v[2]};
    return true;
}

void SetOwner(Atomic* atomic, W3dNode* node)
{
    if (AtomicOwnerData* data = atomic ? AtomicOwner::Get(atomic) : nullptr)
        data->owner = node;
}

int32_t SetOwnerOfNodeAtomic(W3dNode*, Atomic* atomic, void* node)
{
    SetOwner(atomic, static_cast<W3dNode*>(node));
    return 1;
}

/// Hangs the frame under the bone's frame and moves it by the offset there.
void PlaceUnder(Frame* frame, Frame* bone, const Vector& offset)
{
    Frame::AddChild(bone, frame);
    Frame::Translate(frame, &offset, kCombinePreConcat);
}

/// An item's size as its tuple gave it: a float (a sphere's radius), a 3-tuple of numbers (a
/// box), None, a string (a model's resource id) or anything else.
struct Size
{
    enum Form
    {
        kOther,
        kFloat,
        kTriple,
        kNone,
        kText,
    };
    Form form = kOther;
    float radius = 0.0f;
    Vector box = {0.0f, 0.0f, 0.0f};
    std::string text;
};

/// One item read into values of its own: the list is read whole before anything is built, so
/// no script code (the numbers' own conversions) runs while frames and nodes are in hand.
struct ParsedItem
{
    bool parsed = false;
    bool kindError = false;
    int32_t kind = 0;
    Size size;
    bool boneIsNode = false;
    bool hasBone = false;
    std::string bone;
    Vector offset = {0.0f, 0.0f, 0.0f};
    int32_t mask = 0;
    int32_t children = 0;
};

struct Item
{
    int32_t kind = 0;
    const Size* size = nullptr;
    Frame* bone = nullptr;
    int32_t boneId = -1;
    Vector offset = {0.0f, 0.0f, 0.0f};
    int32_t mask = 0;
    int32_t children = 0;
};

Size SizeOf(PyObject* object)
{
    Size size;
    if (PyFloat_Check(object))
    {
        size.form = Size::kFloat;
        size.radius = float(PyFloat_AS_DOUBLE(object));
    }
    else if (object == Py_None)
        size.form = Size::kNone;
    else if (const char* text = PyUnicode_Check(object) ? PyUnicode_AsUTF8(object) : nullptr)
    {
        size.form = Size::kText;
        size.text = text;
    }
    else if (TripleOf(object, &size.box))
        size.form = Size::kTriple;
    PyErr_Clear();
    return size;
}

/// Reads the six elements; parsed stays false when the item yields nothing (kindError set for
/// a kind that is not an integer).
ParsedItem ParseItem(PyObject* tuple)
{
    ParsedItem item;
    if (!PyTuple_Check(tuple) || PyTuple_GET_SIZE(tuple) != 6)
        return item;
    if (!IntOf(PyTuple_GET_ITEM(tuple, 0), &item.kind))
    {
        item.kindError = true;
        return item;
    }
    item.size = SizeOf(PyTuple_GET_ITEM(tuple, 1));
    if (!IntOf(PyTuple_GET_ITEM(tuple, 4), &item.mask) || !IntOf(PyTuple_GET_ITEM(tuple, 5), &item.children))
        return item;
    PyObject* bone = PyTuple_GET_ITEM(tuple, 2);
    if (bone == Py_None)
        item.boneIsNode = true;
    else if (const char* name = PyUnicode_Check(bone) ? PyUnicode_AsUTF8(bone) : nullptr)
    {
        item.hasBone = true;
        item.bone = name;
    }
    else
    {
        PyErr_Clear();
        return item;
    }
    PyObject* offset = PyTuple_GET_ITEM(tuple, 3);
    item.parsed = offset == Py_None || TripleOf(offset, &item.offset);
    return item;
}

/// The parsed item placed on the node: its bone's frame found; false when there is none.
bool Resolve(const ParsedItem& parsed, W3dNode* node, Item* item)
{
    if (!parsed.parsed)
        return false;
    item->kind = parsed.kind;
    item->size = &parsed.size;
    item->offset = parsed.offset;
    item->mask = parsed.mask;
    item->children = parsed.children;
    if (parsed.boneIsNode)
        item->bone = node->GetEngineFrame();
    else
    {
        item->bone = ScenaricBoneFrame(node, parsed.bone.c_str());
        NameIdTable* bones = NameIdTable::Bones();
        item->boneId = bones ? bones->FindIdByName(parsed.bone.c_str()) : -1;
    }
    return item->bone != nullptr;
}

/// The collision node of one item, or null.
W3dCollisionNode* BuildItem(const Item& item, W3dNode* node)
{
    WScene* scene = node->GetScene();
    W3dCollisionNode* volume = nullptr;
    switch (item.kind)
    {
    case kSphere:
    {
        if (item.size->form != Size::kFloat)
            return nullptr;
        const float radius = item.size->radius;
        Frame* frame = Frame::Create();
        if (!frame)
            return nullptr;
        Frame::SetIdentity(frame);
        PlaceUnder(frame, item.bone, item.offset);
        if (radius >= 0.0f)
        {
            Sphere* sphere = W3dCollisionNode::NewSphere({{0.0f, 0.0f, 0.0f}, radius});
            volume = sphere ? W3dCollisionNode::CreateForFrame(frame, sphere, scene) : nullptr;
            if (!volume)
                delete sphere;
        }
        else
        {
            // The node's own bounding sphere, borrowed, not freed with the volume.
            volume =
                W3dCollisionNode::CreateForFrame(frame, const_cast<Sphere*>(node->GetBoundingSphere()), scene, true);
            if (volume)
                volume->AddMask(W3dCollisionNode::kBoundsSphereMask);
        }
        if (!volume)
            Frame::Destroy(frame);
        break;
    }
    case kBox:
    case kBoneBox:
    {
        Vector size = {0.0f, 0.0f, 0.0f};
        Atomic* atomic = nullptr;
        if (item.kind == kBox)
        {
            if (item.size->form != Size::kTriple)
                return nullptr;
            size = item.size->box;
            const float box[6] = {size.x / 2, size.y / 2, size.z / 2, -size.x / 2, -size.y / 2, -size.z / 2};
            atomic = CreateBoxGeometry(box);
        }
        else
        {
            auto* model = HbCastTo<W3dAnimObject>(node);
            if ((item.size->form != Size::kNone && item.size->form != Size::kTriple) || !model || item.boneId <= 0)
                return nullptr;
            if (item.size->form == Size::kTriple)
                size = item.size->box;
            atomic = model->GetMotor().BuildBoneBox(item.boneId, &size, &item.offset);
        }
        if (!atomic)
            return nullptr;
        SetOwner(atomic, node);
        if (Frame* frame = atomic->object.frame)
        {
            if (item.kind == kBox)
                PlaceUnder(frame, item.bone, item.offset);
            else
                Frame::AddChild(item.bone, frame);
        }
        volume = W3dCollisionNode::CreateForAtomic(atomic, scene);
        if (!volume)
        {
            Frame* frame = atomic->object.frame;
            Atomic::SetFrame(atomic, nullptr);
            Atomic::Destroy(atomic);
            if (frame)
                Frame::Destroy(frame);
        }
        break;
    }
    case kModel:
    {
        HbResourceManager* resources = HbResourceManager::Instance();
        if (item.size->form != Size::kText || !resources)
            return nullptr;
        const char* id = item.size->text.c_str();
        // Held while the volume is made, which takes a reference of its own: an object made
        // for this call alone (of any kind, shared or not) goes with the last reference.
        HbRoot* resource = resources->AcquireResource(id);
        auto* object = HbCastTo<W3dNode>(resource);
        if (!object)
        {
            if (resource)
                resource->Release();
            return nullptr;
        }
        object->ClearMoveCollisionSet();
        object->ClearShootCollisionSet();
        if (Frame* frame = object->GetEngineFrame())
        {
            Frame::SetIdentity(frame);
            PlaceUnder(frame, item.bone, item.offset);
        }
        volume = W3dCollisionNode::CreateForNode(object, scene);
        object->ForAllAtomics(SetOwnerOfNodeAtomic, node);
        object->Release();
        break;
    }
    default:
        return nullptr;
    }
    if (volume)
        volume->AddMask(uint8_t(item.mask));
    return volume;
}

/// Every item of the list read, from a tuple of them owned here (the items' conversions may run
/// script code that changes the list); false, with the error set, when it is no sequence.
bool ParseList(PyObject* list, std::vector<ParsedItem>* items)
{
    PyObject* sequence = PySequence_Tuple(list);
    if (!sequence)
    {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "the collision set must be a list");
        return false;
    }
    items->reserve(size_t(PyTuple_GET_SIZE(sequence)));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(sequence); ++i)
        items->push_back(ParseItem(PyTuple_GET_ITEM(sequence, i)));
    Py_DECREF(sequence);
    return true;
}

/// Builds the tree from the parsed items; the error text of a bad kind is set when an item the
/// build reached had one.
void BuildTree(W3dCollisionTree& tree, W3dNode* node, const std::vector<ParsedItem>& items)
{
    const size_t count = items.size();
    bool kindError = false;
    Item first;
    W3dCollisionNode* root = nullptr;
    if (count > 0)
    {
        kindError = items[0].kindError;
        if (Resolve(items[0], node, &first))
            root = BuildItem(first, node);
    }
    if (root)
    {
        std::deque<std::pair<W3dCollisionNode*, int32_t>> queue = {{root, first.children}};
        int32_t given = 0;
        for (size_t i = 1; i < count; ++i)
        {
            while (!queue.empty() && given >= queue.front().second)
            {
                queue.pop_front();
                given = 0;
            }
            // More items than the child counts take: the rest have no parent.
            if (queue.empty())
                break;
            Item item;
            W3dCollisionNode* child = nullptr;
            kindError = kindError || items[i].kindError;
            if (Resolve(items[i], node, &item))
                child = BuildItem(item, node);
            if (child)
            {
                queue.front().first->AddChild(child);
                queue.emplace_back(child, item.children);
            }
            ++given;
        }
        tree.SetRoot(root);
    }
    if (kindError && !PyErr_Occurred())
        PyErr_SetString(PyExc_TypeError, kKindNotInteger);
}

PyObject* LoadCollisionSet(PyObject* args, const char* format, const char* function, bool shoot)
{
    PyObject* object = nullptr;
    PyObject* list = nullptr;
    if (!PyArg_ParseTuple(args, format, &object, &list))
        return nullptr;
    if (!ScenaricNodeArg(object, function))
        return nullptr;
    std::vector<ParsedItem> items;
    const bool isList = ParseList(list, &items);
    // Found again once the items are read: their conversions may have removed the actor.
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    W3dNode* node = ScenaricNodeArg(object, function);
    if (!node)
    {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return nullptr;
    }
    PyErr_Restore(type, value, traceback);
    if (shoot)
        node->ClearShootCollisionSet();
    else
        node->ClearMoveCollisionSet();
    W3dCollisionTree& tree = shoot ? node->GetShootCollisionSet() : node->GetMoveCollisionSet();
    if (!tree.GetRoot() && isList)
        BuildTree(tree, node, items);
    if (PyErr_Occurred())
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* LoadMoveCollisionSet(PyObject*, PyObject* args)
{
    return LoadCollisionSet(args, "OO:LoadMoveCollisionSet", "LoadMoveCollisionSet", false);
}

PyObject* LoadShootCollisionSet(PyObject*, PyObject* args)
{
    return LoadCollisionSet(args, "OO:LoadShootCollisionSet", "LoadShootCollisionSet", true);
}

PyMethodDef gMethods[] = {
    {"LoadMoveCollisionSet", LoadMoveCollisionSet, METH_VARARGS, nullptr},
    {"LoadShootCollisionSet", LoadShootCollisionSet, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace

PyMethodDef* ScenaricCollisionMethods()
{
    return gMethods;
}
