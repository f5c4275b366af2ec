// The export table of the shipped addon.
