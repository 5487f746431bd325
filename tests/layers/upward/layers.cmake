tarnivo_layer(low DIRS low)
tarnivo_layer(top DIRS top DEPS low)
