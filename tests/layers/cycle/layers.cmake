tarnivo_layer(low DIRS low DEPS top)
tarnivo_layer(top DIRS top DEPS low)
