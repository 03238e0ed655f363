// The time-source builtins: the "Time.." group.
#pragma once

void Builtins_RegisterTime();
