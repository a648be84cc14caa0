// The molecule model library.
