// The camera and view builtins (camera_*, view_get_* and view_set_*).
#pragma once

void Builtins_RegisterCameras();
