// Resource identifiers shared by zephrane-graphics.rc and the code that loads them.
#pragma once

// The program's icon; the lowest icon group, so the one Explorer shows.
#define IDI_PROGRAM 1
