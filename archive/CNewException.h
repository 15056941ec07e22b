#pragma once

// Thrown by the program-wide operator new when the C heap is exhausted, so no
// caller has to test an allocation for null.
class CNewException {};
