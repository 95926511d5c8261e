/*
 * Defines the one shared hook table, whose pointers all start null.
 */
#include "engine/core/engine_hooks.h"

EngineHooks g_engineHooks;
