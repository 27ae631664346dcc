// The module tests' fixture.
#include "scenaricmodule_fixture.h"

#include "scenaricmodule.h"
#include "script_fixture.h"
#include "tsactortyperegistry.h"
#include "tsanimactor.h"
#include "tsheroactor.h"
#include "tsnothingtodo.h"
#include "tsskillregistry.h"
#include "w3dframe.h"

#include <gtest/gtest.h>

#include <cstring>

namespace scenarictest
{
// Supplies the actors and the prepared Python world that the module tests run in. The actor
// classes stand in for game actors without loading model files, and factories register them under
// type numbers, so a script's CreateActor call can build them. SetUp installs the module, starts
// scripting and defines the helper names; Create and Bound then lead from a script variable to its
// C++ actor.
TestActor::TestActor()
{
    mNode = W3dFrame::Create();
    if (mNode)
        mNode->AddRef();
}

// Motor skills are exited while the node still exists. The node is then detached from its parent
// before the release, so the scene keeps no child whose actor is gone.
TestActor::~TestActor()
{
    if (mSkills)
    {
        ExitMotorSkills();
        mSkills->Release();
    }
    if (mNode)
    {
        if (W3dNode* parent = mNode->GetParent())
            parent->RemoveChild(mNode);
        mNode->Release();
    }
}

// Succeeds for GOOD_MODEL only, and counts failed attempts too. The new node is created before the
// old one is released, so a failure leaves the actor with the node it had.
int32_t TestActor::LoadModel(const char* name)
{
    ++mLoads;
    if (std::strcmp(name, "GOOD_MODEL") != 0)
        return 0;
    W3dFrame* node = W3dFrame::Create();
    if (!node)
        return 0;
    node->AddRef();
    if (mNode)
        mNode->Release();
    mNode = node;
    return 1;
}

namespace
{
class SkilledActor : public TestActor
{
public:
    SkilledActor()
    {
        mSkills = new TsMotorSkills(this);
        // Released by the base destructor, which tests mSkills.
        mSkills->AddRef();
    }
};

/// No model: the node is a frame of its own.
class SoldierActor : public TsAnimActor
{
public:
    SoldierActor() : mFrame(W3dFrame::Create())
    {
        if (mFrame)
            mFrame->AddRef();
    }
    ~SoldierActor() override
    {
        if (!mFrame)
            return;
        if (W3dNode* parent = mFrame->GetParent())
            parent->RemoveChild(mFrame);
        mFrame->Release();
    }
    W3dNode* GetNode() override { return mFrame; }

private:
    W3dFrame* mFrame;
};

// The actor is handed over with one reference already taken.
template <typename Class> class Factory : public TsActorFactory
{
public:
    TsActor* Create() override
    {
        auto* actor = new Class();
        actor->AddRef();
        return actor;
    }
};

// SetUp runs for each test but the registry lasts for the whole process, so the flag keeps the
// types from being registered twice.
void RegisterTypesOnce()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    TsActorTypeRegistry* types = TsActorTypeRegistry::Instance();
    types->Register(new Factory<TestActor>(), "SCENARIC_TEST_ACTOR", kTestActorType);
    types->Register(new Factory<SkilledActor>(), "SCENARIC_TEST_SKILLED", kSkilledActorType);
    types->Register(new Factory<TsHeroActor>(), "SCENARIC_TEST_HERO", kHeroType);
    types->Register(new Factory<SoldierActor>(), "SCENARIC_TEST_SOLDIER", kSoldierType);
}

} // namespace

void ScenaricTest::SetUp()
{
    ScenaricModuleInstall();
    ScriptWorldTest::SetUp();
    RegisterTypesOnce();
    // The script world's start as the game makes it; the registry is emptied first, as a stop
    // of scripting would, so that its functions are not listed twice.
    TsSkillRegistry* skills = TsSkillRegistry::Instance();
    TsNothingToDoQueueRegistration(skills);
    skills->Clear();
    mWorld->StartScripting();
    // Adding 0.0 in xyz turns a rounded -0.0 into 0.0, so printed tuples compare equal as text.
    ASSERT_EQ(Exec("import scenaric\n"
                   "from scenaric import *\n"
                   "from skills import NewAddSkill, LoopSkill, GetSkillStatus, GetSkillError, GetChangingSkillId\n"
                   "class Thing:\n"
                   "    pass\n"
                   "def failure(call):\n"
                   "    try:\n"
                   "        call()\n"
                   "    except Exception as e:\n"
                   "        return type(e).__name__ + ': ' + str(e)\n"
                   "    return ''\n"
                   "def xyz(v):\n"
                   "    return tuple(round(c, 3) + 0.0 for c in (v.x, v.y, v.z))\n"),
              "");
}

// The name becomes a global of the main script, so later script text can use it directly.
TsActor* ScenaricTest::Create(const char* name, int32_t type)
{
    EXPECT_EQ(Exec(std::string(name) + " = Thing()\nCreateActor(" + name + ", " + std::to_string(type) + ")"), "");
    return Bound(name);
}

// PyDict_GetItemString returns a borrowed reference, so nothing is released here.
TsActor* ScenaricTest::Bound(const char* name)
{
    return ScenaricGetBoundActor(PyDict_GetItemString(scripttest::MainDict(), name));
}
} // namespace scenarictest
