// The scenario commands' registration, in the order the console lists them. Nothing calls into
// this file: the program links it whole, and the commands register during static construction.
#include "hbcommand.h"
#include "scenariocommands.h"
#include "scenariocommands_local.h"

namespace
{
// Turns the free functions of scmd into named console commands. Each sCommands row pairs a name
// and help text with a body; the base class takes the name and help, and Execute hands the
// arguments to the body. The rows have static storage, so their addresses stay fixed and can serve
// as identities: ScenarioCommandsRegisteredCount looks each name up in the command manager and
// compares the pointer it gets back.
class ScenarioCommand : public HbCommand
{
public:
    // Must stay non-explicit: the braced rows of sCommands are copy-list-initialised through it,
    // and the array would not compile with an explicit constructor.
    ScenarioCommand(const char* name, const char* help, scmd::Body body) : HbCommand(name, help), mBody(body) {}
    // The body's answer goes back unchanged, so a body that returns 0 refuses the line. The
    // unnamed second parameter plays no part in these commands.
    int Execute(const HbCommandArgs& args, int32_t) override { return mBody(args); }

private:
    scmd::Body mBody;
};

// In the order the console lists them.
ScenarioCommand sCommands[] = {
    {"launch_sector", "Launch a sector : launch_sector SectorID [StartMarkName]", scmd::LaunchSector},
    {"set_sector", "Sets a sector : set_sector SectorID", scmd::SetSector},
    {"AnimatedMaterial", "", scmd::AnimatedMaterial},
    {"SetActorPath", "", scmd::SetActorPath},
    {"SetActorRestrictionPath", "", scmd::SetActorRestrictionPath},
    {"SetActorBhvScenaricCallBack", "", scmd::SetActorBhvScenaricCallBack},
    {"PlayAnim", "", scmd::PlayAnim},
    {"Bonus", "", scmd::CreateActorLine<scmd::kBonusLine>},
    {"Door", "", scmd::CreateActorLine<scmd::kDoorLine>},
    {"MobileDof", "", scmd::MobileDof},
    {"Gard", "", scmd::CreateActorLine<scmd::kGardLine>},
    {"ExplosiveObject", "", scmd::CreateActorLine<scmd::kExplosiveObjectLine>},
    {"WObject", "", scmd::WObject},
    {"SoundTriggerCreate", "", scmd::SoundTriggerCreate},
    {"SoundTriggerUpdate", "", scmd::SoundTriggerUpdate},
    {"TriggerUpdate", "", scmd::TriggerUpdate},
    {"Play2DSound", "", scmd::Play2DSound},
    {"MusicModifier", "", scmd::MusicModifier},
    {"SetSectorMusic", "", scmd::SetSectorMusic},
    {"Create3DSound", "", scmd::Create3DSound},
    {"LaunchFX", "", scmd::LaunchFX},
    {"PlayFX", "", scmd::PlayFX},
    {"FXModifier", "", scmd::FXModifier},
    {"SoundModifier", "", scmd::SoundModifier},
    {"SetActorState", "", scmd::SetActorState},
    {"SetActorPosition", "", scmd::SetActorPosition},
    {"SetEndMission", "", scmd::SetEndMission},
    {"EndMission", "End of the mission", scmd::EndMission},
    {"SetPhysicalInventoryAction", "", scmd::SetPhysicalInventoryAction},
    {"DisplayText", "", scmd::DisplayText},
    {"LaunchLabel", "Launch a label sequence at end of a sector", scmd::LaunchLabel},
    {"EraseText", "", scmd::EraseText},
    {"FadeIn", "", scmd::FadeIn},
    {"FadeOut", "", scmd::FadeOut},
    {"SetFogParams", "", scmd::SetFogParams},
    {"SetCameraParams", "", scmd::SetCameraParams},
    {"ScenaricCamera", "", scmd::ScenaricCamera},
    {"ShotCmd", "", scmd::ShotCmd},
    {"LaunchShotCmd", "", scmd::LaunchShotCmd},
    {"SetSectorAlarm", "", scmd::SetSectorAlarm},
    {"SetSectorRespawnBuffer", "", scmd::SetSectorRespawnBuffer},
    {"SetMarkLock", "", scmd::SetMarkLock},
    {"SetEnemy", "", scmd::SetEnemy},
    {"SetObjective", "", scmd::SetObjective},
    {"AssignTeam", "", scmd::AssignTeam},
    {"UnassignTeam", "", scmd::AssignTeam},
    {"AttachedObjectCreate", "", scmd::AttachedObjectCreate},
    {"AttachObjectOnActor", "", scmd::AttachObjectOnActor},
    {"DetachObjectFromActor", "", scmd::DetachObjectFromActor},
    {"SetHeroControl", "", scmd::SetHeroControl},
};
} // namespace

// Checks identity, not just presence: a row counts only when the lookup by its name returns that
// very object. If another command answers to one row's name, the total comes out one below the
// number of rows. Without a manager the answer is 0.
int32_t ScenarioCommandsRegisteredCount()
{
    int32_t count = 0;
    if (HbCommandManager* commands = HbCommandManager::Instance())
        for (const ScenarioCommand& command : sCommands)
            count += commands->FindCommand(command.GetName().c_str()) == &command ? 1 : 0;
    return count;
}
