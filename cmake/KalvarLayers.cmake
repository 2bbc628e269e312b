# The layers: for each top folder, the top folders whose headers its code may
# include ("X/..."), itself among them. Nothing reaches up: the platform sees
# only itself, the program's shell sees everything below it. A folder's forms
# see what its logic sees (Qt comes from linking Qt, which only the forms do).
#
# Every library gets an include root of its own in the build tree holding only
# these folders (kalvar_include_root), so an include that reaches up does not
# compile; scripts/check_layers.sh reads this same table to fail fast with
# file and line. One "set(KALVAR_SEES_<folder> ...)" per line.
set(KALVAR_LAYERS platform resources foundation engine services watch mail shell hooklib rasd sim)

set(KALVAR_SEES_platform platform)
set(KALVAR_SEES_resources resources)
set(KALVAR_SEES_foundation platform resources foundation)
set(KALVAR_SEES_engine platform resources foundation engine)
set(KALVAR_SEES_services platform resources foundation engine services)
set(KALVAR_SEES_watch platform resources foundation engine watch)
set(KALVAR_SEES_mail platform resources foundation engine mail)
set(KALVAR_SEES_shell platform resources foundation engine services watch mail shell)
set(KALVAR_SEES_hooklib platform resources foundation hooklib)
# The dial-up networking service: its lines (simulated and real) sit on the
# platform's protocol and text helpers only.
set(KALVAR_SEES_rasd platform rasd)
# The simulated peers and the tools: the service and its clients use the
# platform, the table writer and the demo's seeding tool the engine.
set(KALVAR_SEES_sim platform resources foundation engine sim)
# What stands above every layer: the end-to-end tests, the fuzz targets, the
# benchmarks.
set(KALVAR_SEES_top platform resources foundation engine services watch mail shell hooklib rasd sim)
