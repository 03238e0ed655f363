/*
 * Registers the group by running five module registrations one after another, starting with
 * variables and ending with extensions; it keeps no state.
 */
#include "runner/Function/Function_Misc.h"

#include "runner/Function/Function_Date.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Function/Function_Extension.h"
#include "runner/Function/Function_Gif.h"
#include "runner/Function/Function_Variable.h"

void Builtins_RegisterMisc() {
    Builtins_RegisterVariable();
    Builtins_RegisterDate();
    Builtins_RegisterDebug();
    Builtins_RegisterGif();
    Builtins_RegisterExtension();
}
