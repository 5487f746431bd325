# Three libraries stacked low <- mid <- top; top also owns a plugin folder inside mid's.
tarnivo_layer(low DIRS low)
tarnivo_layer(mid DIRS mid EXCLUDE mid/plugin DEPS low)
tarnivo_layer(top DIRS top mid/plugin DEPS mid Threads::Threads)
