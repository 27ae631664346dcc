// The inventory functions of the module "scenaric": the hero's inventory and equipment, the
// sector and global logical inventories, and the ammunition and location of weapons.
#include "gameprofile.h"
#include "gamestate.h"
#include "gamestatemanager.h"
#include "logicalinventory.h"
#include "scenaricmodule.h"
#include "scenario_local.h"
#include "scriptworldmanager.h"
#include "tsactor.h"
#include "tsinventory.h"
#include "tsweapon.h"
#include "tsweaponshoot.h"
#include "weaponshoot.h"

namespace
{
ScenaricHeroAccess gHero = {};

GameState* CurrentState()
{
    GameStateManager* manager = GameStateManager::Existing();
    return manager ? manager->GetCurrentState() : nullptr;
}

/// The in-mission state, or null.
GameState* StageState()
{
    GameState* state = CurrentState();
    return state && state->GetId() == kGameStateStage ? state : nullptr;
}

TsActor* Hero()
{
    ScriptWorldManager* world = ScriptWorldManager::Instance();
    return world ? world->GetHero() : nullptr;
}

/// The object's bound actor, or null for None (which names no physical actor); false with
/// the error set for an object bound to nothing.
bool PhysicalActor(PyObject* object, const char* function, TsActor** actor)
{
    *actor = nullptr;
    if (object == Py_None)
        return true;
    *actor = ScenaricActorArg(object, function);
    return *actor != nullptr;
}

/// A new item (count 0 until the list takes it) with the actor, the name and the texts.
TsInventoryItem* NewItem(TsActor* actor, const char* name, const char* first, const char* second)
{
    auto* item = new TsInventoryItem();
    if (!item)
        return nullptr;
    item->AddRef();
    item->SetActor(actor);
    item->mName = name;
    item->mTexts[0] = first;
    item->mTexts[1] = second;
    return item;
}

PyObject* AddToInventory(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    const char* name = nullptr;
    const char* text = "";
    if (!PyArg_ParseTuple(args, "Oss:AddToInventory", &object, &name, &text))
    {
        PyErr_Clear();
        if (!PyArg_ParseTuple(args, "Os:AddToInventory", &object, &name))
            return nullptr;
    }
    TsActor* actor = nullptr;
    if (!PhysicalActor(object, "AddToInventory", &actor))
        return nullptr;
    TsActor* hero = Hero();
    // The hero keeps his items: one that holds him (or he himself) would keep him for ever.
    if (actor && TsActorHolds(actor, hero))
        return ScenaricFail("Item not added in Inventory");
    TsInventory* inventory = hero && gHero.inventory ? gHero.inventory(hero) : nullptr;
    TsInventoryItem* item = inventory ? NewItem(actor, name, text, "") : nullptr;
    const int32_t added = item ? inventory->Add(item) : 0;
    if (item)
        item->Release();
    if (!added)
        return ScenaricFail("Item not added in Inventory");
    Py_RETURN_NONE;
}

PyObject* AddToEquipment(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    const char* name = nullptr;
    const char* first = "";
    const char* second = "";
    if (!PyArg_ParseTuple(args, "Osss:AddToEquipment", &object, &name, &first, &second))
    {
        PyErr_Clear();
        first = "";
        if (!PyArg_ParseTuple(args, "Oss:AddToEquipment", &object, &name, &second))
            return nullptr;
    }
    TsActor* actor = nullptr;
    if (!PhysicalActor(object, "AddToEquipment", &actor))
        return nullptr;
    TsActor* hero = Hero();
    if (actor && TsActorHolds(actor, hero))
        return ScenaricFail("Item not added in equipment");
    TsInventory* equipment = hero && gHero.equipment ? gHero.equipment(hero) : nullptr;
    TsInventoryItem* item = equipment ? NewItem(actor, name, first, second) : nullptr;
    const int32_t added = item ? equipment->Add(item) : 0;
    if (item)
        item->Release();
    if (!added)
        return ScenaricFail("Item not added in equipment");
    if (auto* weapon = HbCastTo<TsWeapon>(actor))
    {
        if (auto* firearm = HbCastTo<WeaponShoot>(weapon))
            firearm->ApplyDifficulty();
        if (weapon->mWeaponData[0] == 2 && gHero.takeWeapon)
            gHero.takeWeapon(hero, weapon, name);
    }
    return PyLong_FromLong(1);
}

PyObject* GetEquipmentItem(PyObject*, PyObject* args)
{
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, "s:IsItemInEquipment", &name))
        return nullptr;
    TsActor* hero = Hero();
    TsInventory* equipment = hero && gHero.equipment ? gHero.equipment(hero) : nullptr;
    TsInventoryItem* item = equipment ? equipment->FindItem(name) : nullptr;
    TsActor* actor = item ? item->GetActor() : nullptr;
    if (!actor)
        Py_RETURN_NONE;
    PyObject* script = actor->GetScriptObject();
    if (!script)
        return ScenaricFail("Actor has no Python Actor !!");
    Py_INCREF(script);
    return script;
}

// ---- Logical inventories ---------------------------------------------------------------------------

/// Where a logical-inventory call finds its inventory: false, with the error set, when it
/// cannot be reached; true with a null inventory when the in-mission state has no profile.
using InventoryFinder = bool (*)(const char* error, StringHashMap** inventory);

/// The in-mission state's sector inventory; a state without one is an error.
bool SectorInventory(const char* error, StringHashMap** inventory)
{
    GameState* stage = StageState();
    *inventory = stage ? stage->GetSectorLogicalInventory() : nullptr;
    if (!*inventory)
        ScenaricFail(error);
    return *inventory != nullptr;
}

/// The in-mission state's profile's global inventory (null without a profile); outside the
/// in-mission state an error.
bool GlobalInventory(const char* error, StringHashMap** inventory)
{
    GameState* stage = StageState();
    GameProfile* profile = stage ? stage->GetProfile() : nullptr;
    *inventory = profile ? &profile->globalInventory : nullptr;
    if (!stage)
        ScenaricFail(error);
    return stage != nullptr;
}

enum class LogicalOp
{
    kAdd,
    kRemove,
    kHas,
};

/// One logical-inventory call of a script: the item's name parsed by `format`, the inventory
/// found, then the operation. Without an inventory to hold it an add or a remove does nothing
/// and a question answers 1.
PyObject* LogicalInventoryCall(PyObject* args, const char* format, InventoryFinder find, const char* error,
                               LogicalOp op)
{
    const char* name = nullptr;
    if (!PyArg_ParseTuple(args, format, &name))
        return nullptr;
    StringHashMap* inventory = nullptr;
    if (!find(error, &inventory))
        return nullptr;
    switch (op)
    {
    case LogicalOp::kAdd:
        if (inventory)
            LogicalInventoryAdd(*inventory, name);
        break;
    case LogicalOp::kRemove:
        if (inventory)
            LogicalInventoryRemove(*inventory, name);
        break;
    case LogicalOp::kHas:
        return PyLong_FromLong(!inventory || LogicalInventoryCount(*inventory, name) > 0 ? 1 : 0);
    }
    Py_RETURN_NONE;
}

constexpr const char* kNoSector = "IsItemInSectorLogicalInventory : The sector is not instanciate !\n";

PyObject* AddToSectorLogicalInventory(PyObject*, PyObject* args)
{
    return LogicalInventoryCall(args, "s:AddToInventory", SectorInventory, kNoSector, LogicalOp::kAdd);
}

PyObject* RemoveFromSectorLogicalInventory(PyObject*, PyObject* args)
{
    return LogicalInventoryCall(args, "s:RemoveFromSectorLogicalInventory", SectorInventory, kNoSector,
                                LogicalOp::kRemove);
}

PyObject* IsItemInSectorLogicalInventory(PyObject*, PyObject* args)
{
    return LogicalInventoryCall(args, "s:IsItemInSectorLogicalInventory", SectorInventory, kNoSector, LogicalOp::kHas);
}

PyObject* AddToGlobalLogicalInventory(PyObject*, PyObject* args)
{
    return LogicalInventoryCall(args, "s:AddToInventory", GlobalInventory,
                                "AddToGlobalLogicalInventory : The Global is not instanciate !\n", LogicalOp::kAdd);
}

PyObject* RemoveFromGlobalLogicalInventory(PyObject*, PyObject* args)
{
    return LogicalInventoryCall(args, "s:RemoveFromGlobalLogicalInventory", GlobalInventory,
                                "RemoveFromGlobalLogicalInventory : The Global is not instanciate !\n",
                                LogicalOp::kRemove);
}

PyObject* IsItemInGlobalLogicalInventory(PyObject*, PyObject* args)
{
    return LogicalInventoryCall(args, "s:IsItemInGlobalLogicalInventory", GlobalInventory,
                                "IsItemInGlobalLogicalInventory : The Global is not instanciate !\n", LogicalOp::kHas);
}

// ---- Weapons ------------------------------------------------------------------------------------------

/// An ammunition call's arguments, an object and a count: the firearm bound to the object
/// through *weapon (null for any other actor); false, with the error set, when the arguments
/// do not parse or the object is bound to no actor.
bool FirearmArgs(PyObject* args, TsWeaponShoot** weapon, int* count)
{
    PyObject* object = nullptr;
    if (!PyArg_ParseTuple(args, "Oi:SetAmmoNumber", &object, count))
        return false;
    TsActor* actor = ScenaricActorArg(object, "SetAmmoNumber");
    *weapon = actor ? HbCastTo<TsWeaponShoot>(actor) : nullptr;
    return actor != nullptr;
}

int32_t UnlimitedAmmo()
{
    GameState* state = CurrentState();
    GameProfile* profile = state ? state->GetProfile() : nullptr;
    if (!profile)
    {
        GameStateManager* manager = GameStateManager::Existing();
        profile = manager ? manager->GetProfile() : nullptr;
    }
    return profile ? profile->unlimitedAmmo : 0;
}

PyObject* SetAmmoNumber(PyObject*, PyObject* args)
{
    TsWeaponShoot* weapon = nullptr;
    int count = 0;
    if (!FirearmArgs(args, &weapon, &count))
        return nullptr;
    if (weapon)
        weapon->SetAmmo(UnlimitedAmmo() ? -1 : count);
    Py_RETURN_NONE;
}

PyObject* AddAmmo(PyObject*, PyObject* args)
{
    TsWeaponShoot* weapon = nullptr;
    int count = 0;
    if (!FirearmArgs(args, &weapon, &count))
        return nullptr;
    if (weapon && weapon->mStock != -1 && weapon->mMagazine != -1)
        weapon->AddAmmo(count);
    Py_RETURN_NONE;
}

PyObject* SetWeaponLocation(PyObject*, PyObject* args)
{
    PyObject* object = nullptr;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (!PyArg_ParseTuple(args, "Offf:SetWeaponLocation", &object, &x, &y, &z))
        return nullptr;
    TsActor* actor = ScenaricActorArg(object, "SetWeaponLocation");
    if (!actor)
        return nullptr;
    auto* weapon = HbCastTo<TsWeapon>(actor);
    if (!weapon)
        return ScenaricFail("SetWeaponLocation : Actor is not a TsWeapon");
    weapon->mLocation = {x, y, z};
    Py_RETURN_NONE;
}

PyMethodDef gMethods[] = {
    {"AddToInventory", AddToInventory, METH_VARARGS, ""},
    {"AddToEquipment", AddToEquipment, METH_VARARGS, ""},
    {"GetEquipmentItem", GetEquipmentItem, METH_VARARGS, ""},
    {"AddToSectorLogicalInventory", AddToSectorLogicalInventory, METH_VARARGS, ""},
    {"RemoveFromSectorLogicalInventory", RemoveFromSectorLogicalInventory, METH_VARARGS, ""},
    {"IsItemInSectorLogicalInventory", IsItemInSectorLogicalInventory, METH_VARARGS, ""},
    {"AddToGlobalLogicalInventory", AddToGlobalLogicalInventory, METH_VARARGS, ""},
    {"RemoveFromGlobalLogicalInventory", RemoveFromGlobalLogicalInventory, METH_VARARGS, ""},
    {"IsItemInGlobalLogicalInventory", IsItemInGlobalLogicalInventory, METH_VARARGS, ""},
    {"SetAmmoNumber", SetAmmoNumber, METH_VARARGS, ""},
    {"AddAmmo", AddAmmo, METH_VARARGS, ""},
    {"SetWeaponLocation", SetWeaponLocation, METH_VARARGS, ""},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace

PyMethodDef* ScenaricInventoryMethods()
{
    return gMethods;
}

void ScenaricSetHeroAccess(const ScenaricHeroAccess& access)
{
    gHero = access;
}

const ScenaricHeroAccess& ScenaricGetHeroAccess()
{
    return gHero;
}
