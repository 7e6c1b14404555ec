#include "cardfile/model/cardfileset.h"
