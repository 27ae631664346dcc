# The tests that run longest, ranked for ctest's start order (roughly their seconds under the
# sanitizers): started first, they do not set the end of a parallel run. Each may run four times
# its rank before it is stopped as hung. Read by ctest after the folder's tests are listed; a
# name no executable of the folder holds is passed over.
set(hb_costs
    GameRun.ADamagedSectorFileIsRefusedByNameAndTheGameGoesBackToTheMainMenu 450
    GameRun.EveryMenuPageFitsItsFrameInEveryLanguageAndEscapeStepsBackOutOfEach 300
    GameRun.PagesShowOnlyInsideTheirFramesAsTheyWipeAndTheMapStandsApartFromItsQuestionAndTicks 300
    GameRun.ADamagedFileTheStartUpNeedsIsNamedAndEndsTheRunOrIsReportedAndPassedOver 300
    Walker.SoldiersKilledOnSlopesStairsBridgesAndEdgesLieOnWhatIsUnderThemAndMoveNoFasterThanARun 560
    PlayersChecklist.TheSectorPlayedAsAPlayerPlaysIt 200
    Walker.EveryLevelWalkedEverywhereKeepsTheHeroWhereAPlayerExpects 200
    GameRun.InTheYardsCornersTheCameraSeesTheHeroStandingAndKeepsTheAimsLineCrouchedAndAiming 200
    GameRun.TheHeroGoesWhereThePlayerPushesAtEightCameraHeadingsWithKeysPadAndAim 200
    Walker.LevelsMadeAtRandomWalkedEverywhereKeepTheHeroWhereAPlayerExpects 200
    GameRun.TheFollowCameraLooksWhereTheMouseSaysAndKeepsTheHeroInSightAtTheStartAndTheDoor 150
    GameRun.PushedIntoAFaceAtASlantTheHeroSlidesAlongItAndHeadOnHeStandsStill 150
    Walker.LaddersOfEveryHeightAndHeadingAreClimbedToTheirTopAndTheirFootAndLeftOnToWhatIsThere 150
    Walker.GuardsSentThroughDoorwaysAndPastPillarsGetThereOrTheirSkillSaysTheyCannot 90
    GameRun.ATankTheLevelScriptDroveAndTurnedStopsTheHeroAtItsHullOnEverySide 120
    GameRun.WhateverOrderThePlayerDoesTheDeedsInTheMissionEndsInItsDebriefingAndNoObjectiveIsLeftUndoable 120
    GameRun.StepsAndShotsAreHeardOnTheSideOfTheScreenTheyHappenOn 90
    GameRun.LaddersAreTakenFacingThemFromNearClimbedToTheirTopAndLeftOnToTheGroundOrTheRoof 90
    GameRun.TheContentsSoundsAreHeardWhereTheGamePlaysThem 60
    GameRun.AManKilledOnASlopeAStairABridgeOrAnEdgeLiesOnWhatIsUnderEachPartOfHimAndMovesNoFasterThanARun 60
    FollowCamera.WhereverTheViewTurnsTheEyeStaysOutOfTheSolidsAndInSightOfHisHead 50
    Walker.TheCrouchedHeroThroughEveryChangeOfStateWhereHeHasNoRoomToStandAndUpFloorsRisingUnderCeilings 40
    Headroom.HisDrawnHeadsTopIsHeldOutOfACeilingOverARisingFloorAndAPlatformLoweredOnHim 40
    GameRun.AGuardFiringAtTheHeroCrouchedBehindTheWestCrateHitsTheCrate 30
)
while(hb_costs)
    list(POP_FRONT hb_costs hb_test hb_cost)
    math(EXPR hb_timeout "${hb_cost} * 4")
    set_tests_properties(${hb_test} PROPERTIES COST ${hb_cost} TIMEOUT ${hb_timeout})
endwhile()
