// The text helpers live in base/; this name stays for the files that still include it here.
#pragma once

#include "base/text_util.h"
