#!/usr/bin/perl
# Writes a record file with OLE::Storage_Lite, a compound-file writer independent of the
# program: "PageStore" holding Page-0 (3 records, in the mini stream) and Page-1 (200
# records of 30 data bytes, in regular sectors). Record i of page p has the time
# (1000000 + 1000 * p + i, 10 * i), the summary "帧<i>", direction i % 2, flags i % 3 and
# the data bytes (p + i + k) & 0xFF for k = 0 .. length - 1.
use strict;
use warnings;
use Encode qw(encode);
use OLE::Storage_Lite;

sub page {
    my ($page, $count, $length) = @_;
    my $bytes = pack("VVV", 101010, 0, $count);
    for my $i (0 .. $count - 1) {
        my $summary = encode("UTF-16LE", "\x{5E27}$i") . "\0\0";
        my $data = join("", map { chr(($page + $i + $_) & 0xFF) } 0 .. $length - 1);
        $bytes .= pack("llV", 1000000 + 1000 * $page + $i, 10 * $i, length($summary)) . $summary;
        $bytes .= pack("CVV", $i % 2, $i % 3, length($data)) . $data;
    }
    return $bytes;
}

my @pages = (
    OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs("Page-0"), page(0, 3, 5)),
    OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs("Page-1"), page(1, 200, 30)),
);
my $store = OLE::Storage_Lite::PPS::Dir->new(OLE::Storage_Lite::Asc2Ucs("PageStore"), undef, undef, \@pages);
my $root = OLE::Storage_Lite::PPS::Root->new(undef, undef, [$store]);
$root->save($ARGV[0]) or die "cannot write $ARGV[0]";
