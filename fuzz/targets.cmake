# The fuzz targets and the modules each one reads through (see nv_fuzz_target).
nv_fuzz_target(json DEPS nv_doc)
nv_fuzz_target(yaml DEPS nv_doc)
nv_fuzz_target(jmespath DEPS nv_output)
nv_fuzz_target(cli DEPS nv_app)
