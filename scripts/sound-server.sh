# Sourced by the scripts: start_sound_server / stop_sound_server.
# (Filled in with the isolated test sound server.)
start_sound_server() { :; }
stop_sound_server() { :; }
