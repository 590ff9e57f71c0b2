# The Unity package's name, as bindings/unity/package.json gives it, and the files the
# package takes from outside bindings/unity/, for the script that makes the package and
# the test that checks it.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../bindings/unity/package.json hush_unity_manifest)
string(JSON HUSH_UNITY_PACKAGE_NAME GET "${hush_unity_manifest}" name)

# hush_unity_added(<out> <source tree> <hush.dll> <libhush.so>): <path in the package>=<file>
# for each; their .meta files are committed under bindings/unity/ with the others.
function(hush_unity_added out source windows_dll linux_so)
  set(${out} "Runtime/Hush.cs=${source}/bindings/csharp/Hush.cs" "LICENSE.md=${source}/LICENSE"
      "Runtime/Plugins/Windows/x86_64/hush.dll=${windows_dll}"
      "Runtime/Plugins/Linux/x86_64/libhush.so=${linux_so}" PARENT_SCOPE)
endfunction()
