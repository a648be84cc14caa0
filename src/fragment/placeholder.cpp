// The fragment engine library.
