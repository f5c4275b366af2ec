#include "operations/operations.hpp"
