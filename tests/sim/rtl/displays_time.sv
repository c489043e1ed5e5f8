// Bound into the reference block: says when the block takes each write's
// data and, in a final block, when the simulation ends, as $time and
// $display in a block of one's own might. Its time scale, verilated before
// the reference, is the reference's too.
`timescale 1ns / 1ps
module displays_time (
    input logic        aclk,
    input logic        aresetn,
    input logic [31:0] s_axi_wdata,
    input logic        s_axi_wvalid,
    input logic        s_axi_wready
);
  always_ff @(posedge aclk) begin
    if (aresetn && s_axi_wvalid && s_axi_wready)
      $display("write of %h at %0d ns", s_axi_wdata, $time);
  end
  final $display("final at %0d ns", $time);
endmodule

bind tavro_gpio displays_time says (.*);
