// Compiled by the layering test with PROBE_HEADER naming one header.
#include PROBE_HEADER
