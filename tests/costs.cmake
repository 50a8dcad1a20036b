# Seconds each long test took in the build as shipped on a 2-core machine, as
# CTest COST: a fresh build tree starts these first (CMakeLists.txt reads this
# after the test programs' lists). A name that no longer exists is passed over.
# Give a new test that takes more than half a minute a line here.
set(nv_test_costs
  clang_tidy_agents 128
  clang_tidy_auth 75
  clang_tidy_provision 48
  clang_tidy_nodes 42
  clang_tidy_output 40
  clang_tidy_config 38
  clang_tidy_doc 31
  clang_tidy_cli 31
  CodingAgents.SetupFromACheckoutInstallsUpdatesAndGivesWayToThePublishedRepository 31
  clang_tidy_docker 29
  clang_tidy_sys 28
  clang_tidy_api 24
  clang_tidy_app 23
  CodingAgents.SetupFromThePublishedRepositoryUsesTheGitMarketplaceAndKeepsForeignSettings 22
  clang_tidy_kube 21
  clang_tidy_http 21
  clang_tidy_mcp 11
  CodingAgents.AtATerminalSetupAsksBeforeChangingAnything 10
  clang_tidy_remote 10
  clang_tidy_io 9
  clang_tidy_ui 9
  BootedMachineTest.InitRunsAsTheUnitAndTheNodeBecomesReady 9
  MachineTest.MakesTheMachineANodeAndPrintsItOnceReady 8
  clang_tidy_errors 8
  MachineTest.RhelFamilyInstallsThroughDnfReleasePreReleaseAndDowngrade 20
  AddNodeTerminal.StepsEndTickedWithTheSummaryBelowAndTheCursorShown 7
  clang_tidy_archive 7
  CodingAgents.TheAgentsTakeThePluginRepositoryAndTheGitServerServesIt 7
  CodingAgents.AnAgentsOwnRefusalIsTheResultsError 6
  Each/MachineFailures.EndsTheRunWithItsKindAndMessage/AptRepositoryGoneOnARunAgain 13
  Each/MachineFailures.EndsTheRunWithItsKindAndMessage/NeverReady 6
  MachineTest.PreReleaseRepositoryComesAndGoesWithTheClusterVersion 5
)
while(nv_test_costs)
  list(POP_FRONT nv_test_costs nv_name nv_cost)
  set_tests_properties("${nv_name}" PROPERTIES COST ${nv_cost})
endwhile()
