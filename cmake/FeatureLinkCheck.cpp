// The one source of each feature's link check (cmake/VornaluxHelpers.cmake): the feature's own objects are
// linked in whole, so this file needs nothing.
