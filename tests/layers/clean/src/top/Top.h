/*
 * Declares Top and brings in Mid for files including it.
 */
#pragma once

#include "mid/Mid.h"

int Top();
