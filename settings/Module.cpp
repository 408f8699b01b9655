/*
 * Defines the one module object that the window and dialog classes share.
 */
#include "Module.h"

CModule g_Module;
