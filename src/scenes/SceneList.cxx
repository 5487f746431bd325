// Scene builders live beside this file; each registers itself with one line.
