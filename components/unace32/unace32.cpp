/*
 * Exports the shared unace program wrapper under the "Unace" prefix.
 */
#include "unace32.h"

#include "UnaceProgram.h"

TARRABEL_DEFINE_EXTERNAL_ENTRY_POINTS(Unace, ::tarrabel::component::UnaceProgram())
