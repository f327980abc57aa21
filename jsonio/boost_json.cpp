// Boost.JSON is used in its header-only form; this is the one place its
// implementation is compiled.
#include <boost/json/src.hpp>
