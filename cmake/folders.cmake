# The library's folders, rooms included, for the programs, the unit tests and
# the fuzz targets: each folder's sources and programs are picked up by name.
set(TEMPOLET_FOLDERS
    platform platform/child
    support schedule log eventfile records
    app
    check check/analysis check/export check/status
    run)
