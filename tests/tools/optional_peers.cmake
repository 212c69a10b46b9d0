# Configures the tree with the benchmarks' peers and GoogleMock switched off, as on a machine that
# has only what `scripts/install-deps.sh build` installs plus the test and benchmark frameworks, and
# compiles the benchmarks that call a peer. Run with -DSOURCE, -DSCRATCH, -DGENERATOR and -DCXX.
file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
          -DCMAKE_BUILD_TYPE=Debug -DQUARBY_FUZZ_BIN= -DQUARBY_WITH_FCL=OFF -DQUARBY_WITH_BULLET=OFF
          -DQUARBY_WITH_EMBREE=OFF -DQUARBY_WITH_BOOST=OFF -DQUARBY_WITH_GMOCK=OFF
  RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configure without the peers failed:\n${out}\n${err}")
endif()
foreach(line "Benchmark peer FCL: missing or switched off" "Benchmark peer Bullet: missing or switched off"
             "Benchmark peer Embree: missing or switched off" "Benchmark peer Boost Graph: missing or switched off"
             "GoogleMock is missing or switched off")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "configure did not say \"${line}\":\n${out}")
  endif()
endforeach()
# The objects of the benchmarks whose peer code is left out: they compile from the tree's headers.
set(objects)
foreach(bench ConvexDistance GraphSearch OctreeRay TerrainRay)
  list(APPEND objects bench/CMakeFiles/bench_${bench}.dir/${bench}.cpp.o)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH} --target ${objects}
                RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the benchmarks without their peers do not compile:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
