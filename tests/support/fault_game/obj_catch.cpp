// obj_catch: catches one runtime error, then raises another that no script
// catches.
//
//   Create: try { show_error("raised inside try", true); }
//           catch (e) { show_debug_message("caught: {0}", e.message); }
//           show_error("raised outside try", true);
//           show_debug_message("went on after the uncaught error");
#include "runner/Script/CompiledGame.h"

namespace obj_catch {

VNL_UNIT();
VNL_BUILTIN(show_error, "show_error");
VNL_BUILTIN(show, "show_debug_message");
VNL_VAR(message);
VNL_STRING(inside, "raised inside try");
VNL_STRING(outside, "raised outside try");
VNL_STRING(caught, "caught: {0}");
VNL_STRING(wentOn, "went on after the uncaught error");

VNL_EVENT(obj_catch, Create, 0) {
    vnl::Local e;
    VNL_LINE(1);
    VNL_TRY {
        VNL_CALL(show_error, str_inside, true);
    } VNL_CATCH(e, 2) {
        VNL_CALL(show, str_caught, vnl::GetOn(e, var_message));
    } VNL_END_TRY;
    VNL_LINE(3);
    VNL_CALL(show_error, str_outside, true);
    VNL_LINE(4);
    VNL_CALL(show, str_wentOn);
}

VNL_OBJECT_ROWS(obj_catch, VNL_ROW_EVENT(obj_catch, Create, 0));

}  // namespace obj_catch
