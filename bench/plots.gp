# SPDX-License-Identifier: MIT
# Draws the latest benchmark run for the performance document: each case's
# ratio to its peer against its target, and the cost per byte by input size.
# Called by bench/run with work (its data files) and docs (where to write).

set terminal svg size 1000,480 dynamic noenhanced font "sans,13" background "white"
set encoding utf8
set grid xtics ytics lc "grey80"

set output docs . "/ratios.svg"
set title "Time against the peer (bars) and the target (ticks); lower is faster"
set logscale x
set xrange [0.02:3]
set xtics (0.05, 0.1, 0.2, 0.5, 1, 2)
set yrange [-0.6:*] reverse
set ytics scale 0 font "sans,11"
set lmargin 58
unset key
plot work . "/ratios.dat" using (0.02):0:(0.02):2:($0 - 0.35):($0 + 0.35):ytic(1) \
        with boxxyerror fill solid 0.6 lc "steelblue", \
    "" using 3:($0 - 0.45):(0):(0.9) with vectors nohead lw 3 lc "black"

reset
set terminal svg size 1000,480 dynamic noenhanced font "sans,13" background "white"
set output docs . "/cost-per-byte.svg"
set title "Cost per byte by input size (flat is linear)"
set grid xtics ytics lc "grey80"
set logscale x 2
set xrange [6:340]
set xtics (8, 16, 32, 64, 128, 256)
set xlabel "input size (MB)"
set ylabel "median time per byte (ns)"
set yrange [0:*]
set key outside right center
plot for [i = 0:3] work . "/costs.dat" index i using 1:2 with linespoints lw 2 pt 7 \
    title columnheader(1)
