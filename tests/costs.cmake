# Seconds each long test took in the build as shipped on a 2-core machine, as
# CTest COST: a fresh build tree starts these first (CMakeLists.txt reads this
# after the test programs' lists). A name that no longer exists is passed over.
# Give a new test that takes more than half a minute a line here.
set(nv_test_costs
)
while(nv_test_costs)
  list(POP_FRONT nv_test_costs nv_name nv_cost)
  set_tests_properties("${nv_name}" PROPERTIES COST ${nv_cost})
endwhile()
