# The Unity package's name and the GUIDs of its assets, for the script that makes the
# package and the test that checks it.
set(HUSH_UNITY_PACKAGE_NAME com.hush.hush)

# hush_unity_guid(<out> <path in the package>): the asset's GUID, 32 hex digits, the same
# in every release.
function(hush_unity_guid out path)
  string(MD5 guid "${HUSH_UNITY_PACKAGE_NAME}/${path}")
  set(${out} ${guid} PARENT_SCOPE)
endfunction()
