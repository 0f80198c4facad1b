#include "support/fixture_writer.h"
