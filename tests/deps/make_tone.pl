#!/usr/bin/perl
# Writes a stereo 16-bit little-endian raw PCM tone: the left channel a sine of amplitude
# 12000, the right channel its negation.
# Usage: make_tone.pl OUTPUT FRAMES RATE FREQUENCY
use strict;
use warnings;

my ($out, $frames, $rate, $freq) = @ARGV;
die "usage: $0 OUTPUT FRAMES RATE FREQUENCY\n" unless defined $freq;
open(my $fh, '>:raw', $out) or die "$out: $!\n";
my $pi = 4 * atan2(1, 1);
for my $i (0 .. $frames - 1) {
    my $v = int(12000 * sin(2 * $pi * $freq * $i / $rate));
    print $fh pack('s<s<', $v, -$v);
}
close($fh) or die "$out: $!\n";
