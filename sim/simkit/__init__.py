"""What the stand-ins in sim/ share: the Quil frame codec (quilcodec), device
trees for DEVICE_ROOT (devtree) and named output lines (output). Written for
the stand-ins; nothing here is shared with the programs they stand beside.

A stand-in script puts sim/ on its import path once and imports from here.
"""
