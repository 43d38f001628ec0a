# SPDX-License-Identifier: MIT
# Draws the latest benchmark run for the performance document: each case's
# ratio to its peer against its target, and the cost per byte by input size.
# Called by bench/run with work (its data files) and docs (where to write).

load work . "/meta.gp"

# The ratios: one row a case, a bar a state, on a linear axis from 0, so a
# bar's length is its ratio; the dashed line is 1, as fast as the peer.
set terminal svg size 1100, 90 + 34 * cases dynamic noenhanced font "sans,12" background "white"
set encoding utf8
set output docs . "/ratios.svg"
set title "Time against the peer in the benchmark run of " . run . "\n(ours / peer; black tick: the case's target, at most; red bars miss it)"
set xlabel "time of ours / time of the peer (lower is faster)"
stats work . "/ratios.dat" using 2 nooutput
xmax = STATS_max > 2.3 ? 1.12 * STATS_max : 2.6
set xrange [0:xmax]
set xtics 0.2 nomirror
set mxtics 2
set grid xtics lc "grey85"
set yrange [cases - 0.5:-0.5]
set ytics scale 0 font "sans,11" nomirror
unset y2tics
set lmargin at screen 0.44
set rmargin at screen 0.97
set tmargin 4.5
set bmargin 5
# A value's label starts just after its bar, or just after the target's
# tick or the dashed line when it would run into one, on a white ground
# that hides the grid; its width is that of "0.00" at its font, in the
# axis's units.
pixel = xmax / (1100 * (0.97 - 0.44))
gap = 4 * pixel
width = 26 * pixel
clear(x, line) = x < line + gap && x + width > line - gap ? line + gap : x
target(t) = t > 0 ? t : 1
label(ratio, t) = clear(clear(ratio + gap, target(t) < 1 ? target(t) : 1), target(t) < 1 ? 1 : target(t))
set arrow from 1, graph 0 to 1, graph 1 nohead dt 2 lw 1.5 lc "grey30"
set key at screen 0.705, screen 0.005 center bottom horizontal samplen 2 width 2 font "sans,11"
set style fill solid 1.0 noborder
plot work . "/ratios.dat" using (0):1:(0):2:($1 - 0.17):($1 + 0.17):3 \
        with boxxyerror lc rgb variable notitle, \
    work . "/ratios.dat" using (label($2, $4) + width / 2):1:(width / 2 + pixel):(0.15) \
        with boxxyerror lc "white" notitle, \
    work . "/cases.dat" using 2:($1 - 0.42):(0):(0.84) with vectors nohead lw 3 lc "black" notitle, \
    work . "/ratios.dat" using (label($2, $4)):1:(sprintf("%.2f", $2)) with labels left \
        font "sans,10" notitle, \
    work . "/cases.dat" using (NaN):1:ytic(3) notitle, \
    NaN with boxes lc rgb warm title "warm (upper bar)", \
    NaN with boxes lc rgb cold title "cold (lower bar)", \
    NaN with boxes lc rgb missed title "missed the target"

# The cost per byte: a group of bars a series, one a size, each the size's
# time per byte over the series' median, so a flat group is linear; the
# dashed lines bound what each series allows. The sizes and their times
# stand beneath the bars, clear of every line.
reset
set terminal svg size 1100, 460 dynamic noenhanced font "sans,12" background "white"
set encoding utf8
set output docs . "/cost-per-byte.svg"
set title "Time per byte by input size in the benchmark run of " . run . "\n(each bar: its size's time per byte over the median of its series, the time per byte in ns beneath it; red bars leave the spread allowed, dashed)"
set ylabel "time per byte / the series' median"
set xrange [-0.8:4 * groups - 1.2]
set yrange [0:*]
set offsets 0, 0, 0.25, 0
set ytics 0.2 nomirror
set grid ytics lc "grey85"
set xtics scale 0 nomirror font "sans,10"
set tmargin 4.5
set bmargin 5
unset key
set style fill solid 1.0 noborder
set boxwidth 0.8
set arrow from graph 0, first 1 to graph 1, first 1 nohead lw 1 lc "grey30"
plot work . "/costs.dat" using 1:2:3:xtic(4) with boxes lc rgb variable, \
    work . "/groups.dat" using ($1 - 1.5):(1 - $2):(3):(0) with vectors nohead dt 2 lw 1.5 lc "black", \
    "" using ($1 - 1.5):(1 + $2):(3):(0) with vectors nohead dt 2 lw 1.5 lc "black", \
    "" using 1:(0):3 with labels offset 0, -3.4 font "sans,11"
